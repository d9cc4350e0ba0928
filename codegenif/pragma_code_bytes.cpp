// Code bytes of an AUX pragma and the code block they become.
#include "codegenif/pragma_code_bytes.h"

#include <cctype>
#include <cstring>

PragmaCodeBytes::PragmaCodeBytes() {
    out_.bytes = bytes_;
    out_.capacity = kLimit;
    AsmReleaseState();
}

// An abandoned pragma leaves no labels or fix-ups behind.
PragmaCodeBytes::~PragmaCodeBytes() {
    AsmReleaseState();
}

PragmaCodeBytes::Result PragmaCodeBytes::AddAssemblerLine(const char* text) {
    AsmAssembleLine(text, out_);
    return out_.overflow ? kLimitExceeded : kOk;
}

PragmaCodeBytes::Result PragmaCodeBytes::AddHexItem(const char* word) {
    const char* digits = word + 1;  // after the Z
    const size_t n = std::strlen(digits);
    if (n == 0) return kBadHex;
    for (size_t i = 0; i < n; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(digits[i]))) return kBadHex;
    // the limit is checked before anything is stored
    const size_t count = (n + 1) / 2;
    // With 126 bytes stored, "ZFF" still fits, but "Z1234" needs two and is refused whole.
    if (count > kLimit - out_.length) return kLimitExceeded;
    auto value = [](char c) {
        return static_cast<uint8_t>(std::isdigit(static_cast<unsigned char>(c))
                                        ? c - '0'
                                        : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    };
    size_t i = 0;
    // "ZABC" stores 0A and then BC.
    if (n % 2) bytes_[out_.length++] = value(digits[i++]);  // an odd count: the first digit alone
    for (; i < n; i += 2)
        bytes_[out_.length++] = static_cast<uint8_t>(value(digits[i]) << 4 | value(digits[i + 1]));
    return kOk;
}

bool PragmaCodeBytes::Finish(std::vector<uint8_t>& code, std::string& unresolved) {
    const std::vector<AsmFixup>& fixups = AsmPendingFixups();
    const AsmFixup* first = nullptr;
    // The list is not assumed to be in output order, so the lowest position is searched for.
    for (const AsmFixup& f : fixups)
        if (!first || f.position < first->position) first = &f;
    if (first) {
        // Copied before the release, because first points into the assembler's own list.
        unresolved = first->name;
        AsmReleaseState();
        return false;
    }
    const uint32_t n = static_cast<uint32_t>(out_.length);
    code.assign({static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                 static_cast<uint8_t>(n >> 16), static_cast<uint8_t>((n >> 24) & 0x7F)});
    code.insert(code.end(), bytes_, bytes_ + out_.length);
    AsmReleaseState();
    return true;
}
