// CHARACTER assignment, concatenation, substrings, comparison and the
// CHARACTER intrinsics.  Comparisons are of unsigned bytes with the
// shorter operand extended by blanks (ANSI X3.9-1978 6.3.5); assignment
// pads with blanks or truncates (10.4).
#include <algorithm>
#include <cstring>
#include <string>

#include "tests/runtime/runtime_internal.h"
#include "tests/runtime/runtime_io.h"

namespace {

// Copies count sources into the target in order, then blank-fills it.
// The pieces are gathered first, so a source that overlaps the target
// (A = B // A) reads its old value.
void Concatenate(const CharDescriptor* const* sources, int32_t count,
                 const CharDescriptor* target) {
    std::string joined;
    for (int32_t i = 0; i < count && joined.size() < target->length; ++i)
        joined.append(sources[i]->data, sources[i]->length);
    size_t n = std::min<size_t>(joined.size(), target->length);
    std::memcpy(target->data, joined.data(), n);
    std::memset(target->data + n, ' ', target->length - n);
}

// <0, 0 or >0 as a compares below, equal or above b.
int Compare(const CharDescriptor* a, const CharDescriptor* b) {
    uint32_t n = std::max(a->length, b->length);
    for (uint32_t i = 0; i < n; ++i) {
        unsigned char x = i < a->length ? static_cast<unsigned char>(a->data[i]) : ' ';
        unsigned char y = i < b->length ? static_cast<unsigned char>(b->data[i]) : ' ';
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace

void Move(const CharDescriptor* source, const CharDescriptor* target) {
    size_t n = std::min(source->length, target->length);
    std::memmove(target->data, source->data, n);
    std::memset(target->data + n, ' ', target->length - n);
}

void Cat(const CharDescriptor* const* sources, int32_t count, const CharDescriptor* target) {
    Concatenate(sources, count, target);
}

void TCat(const CharDescriptor* const* sources, int32_t count, const CharDescriptor* target) {
    Concatenate(sources, count, target);
}

// ANSI X3.9-1978 5.7.1: 1 <= low <= high <= length.
void Substring(CharDescriptor* result, int32_t high, int32_t low, const CharDescriptor* base) {
    if (low < 1 || high < low || static_cast<uint32_t>(high) > base->length)
        rt::FailRun("substring (" + std::to_string(low) + ":" + std::to_string(high) +
                    ") out of range 1 to " + std::to_string(base->length));
    result->data = base->data + (low - 1);
    result->length = static_cast<uint32_t>(high - low + 1);
}

int32_t LexCmp(const CharDescriptor* right, const CharDescriptor* left) {
    return Compare(left, right);
}

// ANSI X3.9-1978 15.10: the first position, 0 when absent; an empty
// substring is found at position 1.
int32_t INDEX(const CharDescriptor* string, const CharDescriptor* substring) {
    if (substring->length > string->length) return 0;
    for (uint32_t i = 0; i + substring->length <= string->length; ++i)
        if (std::memcmp(string->data + i, substring->data, substring->length) == 0)
            return static_cast<int32_t>(i + 1);
    return 0;
}

int32_t LENTRIM(const CharDescriptor* string) {
    uint32_t n = string->length;
    while (n > 0 && string->data[n - 1] == ' ') --n;
    return static_cast<int32_t>(n);
}

// The lexical intrinsics compare by the ASCII collating sequence, which is
// the byte order here.
int32_t LGE(const CharDescriptor* a, const CharDescriptor* b) {
    return Compare(a, b) >= 0;
}
int32_t LGT(const CharDescriptor* a, const CharDescriptor* b) {
    return Compare(a, b) > 0;
}
int32_t LLE(const CharDescriptor* a, const CharDescriptor* b) {
    return Compare(a, b) <= 0;
}
int32_t LLT(const CharDescriptor* a, const CharDescriptor* b) {
    return Compare(a, b) < 0;
}

// The character of the code, written blank-padded into the result.
void CHAR(const int32_t* code, const CharDescriptor* result) {
    if (*code < 0 || *code > 255)
        rt::FailRun("argument of CHAR must be in the range zero to 255, not " + std::to_string(*code));
    if (result->length == 0) return;
    result->data[0] = static_cast<char>(*code);
    std::memset(result->data + 1, ' ', result->length - 1);
}
