// Internal errors and byte helpers.
#include "cg/internal_errors.h"

#include <cstring>

#include "cg/cg_types.h"
#include "cg/host.h"

namespace {
// Filters numbered internal errors before they reach the host, and supplies small memory, string
// and bit helpers. The filter rests on two pieces of state, a mode flag and an occurrence count;
// the reset clears the count and leaves the flag.
bool all_errors = false;
uint32_t frequent_count = 0;
constexpr uint32_t kFrequentThreshold = 4096;
}  // namespace

void SetAllErrorsMode(bool on) {
    all_errors = on;
}
bool AllErrorsMode() {
    return all_errors;
}
void ResetInternalErrors() {
    frequent_count = 0;
}

void ReportInternalError(uint32_t number) {
    if (number == IE_FREEING_LABELS) return;
    if (number == IE_MEMORY_LIVE && !all_errors) return;
    // The first 4095 occurrences since the last reset are dropped, the 4096th and later ones
    // reported. Other numbers do not move the count.
    if (number == IE_FREQUENT && ++frequent_count < kFrequentThreshold) return;
    HostMessage(HostMessageKind::InternalError, number);
}

void* CopyBytes(const void* source, void* destination, size_t count) {
    if (count != 0) memmove(destination, source, count);
    return static_cast<char*>(destination) + count;
}

uint32_t CompareBytes(const void* a, const void* b, size_t count) {
    return count == 0 || memcmp(a, b, count) == 0 ? 0xFFFFFFFFu : 0;
}

char* CopyString(const char* source, char* destination) {
    size_t n = strlen(source);
    memmove(destination, source, n + 1);
    return destination + n;
}

size_t StringLength(const char* text) {
    return strlen(text);
}

uint32_t CountBits(uint32_t w) {
    // Neighbouring fields are summed in doubling widths, so 0xFF becomes 0xAA, then 0x44, then 8.
    w = (w & 0x55555555u) + ((w >> 1) & 0x55555555u);
    w = (w & 0x33333333u) + ((w >> 2) & 0x33333333u);
    w = (w & 0x0F0F0F0Fu) + ((w >> 4) & 0x0F0F0F0Fu);
    w = (w & 0x00FF00FFu) + ((w >> 8) & 0x00FF00FFu);
    return (w & 0x0000FFFFu) + (w >> 16);
}

int Log2OfPowerOfTwo(uint64_t value) {
    // A power of two has a single bit set, which value & (value - 1) clears: 8 & 7 is 0, but 12 &
    // 11 is 8.
    if (value == 0 || (value & (value - 1)) != 0) return -1;
    int k = 0;
    while (value > 1) {
        value >>= 1;
        ++k;
    }
    return k;
}

void FillWordArray(uint32_t* words, uint32_t value) {
    for (int i = 0; i < kTypeClassCount; ++i) words[i] = value;
}
