// The /RESULT/ comparer: layout comments, the printed blocks, and the
// element-by-element comparison.
#include "loader/harness/result_compare.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace result_compare {

namespace {

Field ParseItem(const std::string& item) {
    size_t colon = item.find(':');
    if (colon == std::string::npos || colon == 0)
        throw LayoutError("layout item \"" + item + "\" is not NAME:TYPE");
    Field f;
    f.name = item.substr(0, colon);
    std::string type = item.substr(colon + 1);
    size_t paren = f.name.find('(');
    if (paren != std::string::npos) {
        if (f.name.back() != ')')
            throw LayoutError("layout item \"" + item + "\": bad element count");
        f.count = static_cast<uint32_t>(std::stoul(f.name.substr(paren + 1)));
        f.name.resize(paren);
        if (f.count == 0) throw LayoutError("layout item \"" + item + "\": no elements");
    }
    if (type.size() < 2) throw LayoutError("layout item \"" + item + "\": no type");
    f.kind = type[0];
    f.size = static_cast<uint32_t>(std::stoul(type.substr(1)));
    bool ok = false;
    switch (f.kind) {
        case 'I':
            ok = f.size == 1 || f.size == 2 || f.size == 4 || f.size == 8;
            break;
        case 'L':
            ok = f.size == 1 || f.size == 2 || f.size == 4;
            break;
        case 'R':
            ok = f.size == 4 || f.size == 8;
            break;
        case 'X':
            ok = f.size == 8 || f.size == 16;
            break;
        case 'C':
            ok = f.size >= 1 && f.size <= 4096;
            break;
    }
    if (!ok) throw LayoutError("layout item \"" + item + "\": type " + type + " is not known");
    return f;
}

std::string Hex(const uint8_t* p, uint32_t n) {
    std::string s;
    char b[4];
    for (uint32_t i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02x", p[n - 1 - i]);
        s += b;
    }
    return s;
}

// Floating values as integers ordered like the values, so that their
// difference counts units in the last place.
int64_t Ordered(const uint8_t* p, uint32_t size) {
    if (size == 4) {
        int32_t i;
        memcpy(&i, p, 4);
        return i < 0 ? int64_t(INT32_MIN) - i : i;
    }
    int64_t i;
    memcpy(&i, p, 8);
    return i < 0 ? INT64_MIN - i : i;
}

std::string Show(const Field& f, const uint8_t* p) {
    char b[64];
    if (f.kind == 'R' || f.kind == 'X') {
        double v;
        if (f.size == 4) {
            float s;
            memcpy(&s, p, 4);
            v = s;
        } else {
            memcpy(&v, p, 8);
        }
        snprintf(b, sizeof b, "%.17g", v);
        return b;
    }
    if (f.kind == 'C') return "'" + std::string(p, p + f.size) + "'";
    if (f.kind == 'L') return Hex(p, f.size);
    int64_t v = 0;
    switch (f.size) {
        case 1:
            v = static_cast<int8_t>(p[0]);
            break;
        case 2: {
            int16_t x;
            memcpy(&x, p, 2);
            v = x;
            break;
        }
        case 4: {
            int32_t x;
            memcpy(&x, p, 4);
            v = x;
            break;
        }
        default:
            memcpy(&v, p, 8);
    }
    return std::to_string(v);
}

bool Same(const Field& f, const uint8_t* a, const uint8_t* b, uint32_t ulps) {
    if (f.kind != 'R' && f.kind != 'X') return memcmp(a, b, f.size) == 0;
    uint32_t part = f.kind == 'X' ? f.size / 2 : f.size;
    for (uint32_t off = 0; off < f.size; off += part) {
        double x, y;
        if (part == 4) {
            float s, t;
            memcpy(&s, a + off, 4), memcpy(&t, b + off, 4);
            x = s, y = t;
        } else {
            memcpy(&x, a + off, 8), memcpy(&y, b + off, 8);
        }
        if (std::isnan(x) && std::isnan(y)) continue;
        // Exactly means the sign of a zero too.
        if (ulps == 0 && memcmp(a + off, b + off, part) != 0) return false;
        int64_t d = Ordered(a + off, part) - Ordered(b + off, part);
        if (std::isnan(x) || std::isnan(y) || (d < 0 ? -d : d) > int64_t(ulps)) return false;
    }
    return true;
}

}  // namespace

std::vector<Field> ParseLayout(const std::string& source) {
    std::vector<Field> layout;
    std::istringstream in(source);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("C RESULT ", 0) != 0) continue;
        std::istringstream items(line.substr(9));
        std::string item;
        while (items >> item) layout.push_back(ParseItem(item));
    }
    if (layout.empty()) throw LayoutError("no \"C RESULT\" layout comment");
    return layout;
}

uint32_t BlockSize(const std::vector<Field>& layout) {
    uint32_t n = 0;
    for (const Field& f : layout) n += f.size * f.count;
    return n;
}

std::vector<uint8_t> ParseBlock(const std::string& text, const std::string& name) {
    std::vector<uint8_t> bytes;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind("segment ", 0) == 0) {
            inside = line.rfind("segment " + name + " ", 0) == 0;
            continue;
        }
        if (!inside || line.size() < 7 || line[6] != ':') continue;
        std::istringstream hex(line.substr(7));
        unsigned b;
        while (hex >> std::hex >> b) bytes.push_back(static_cast<uint8_t>(b));
    }
    return bytes;
}

std::vector<std::string> CompareBlocks(const std::vector<Field>& layout,
                                       const std::vector<uint8_t>& ours,
                                       const std::vector<uint8_t>& theirs, uint32_t ulps) {
    uint32_t size = BlockSize(layout);
    if (ours.size() < size || theirs.size() < size)
        return {"/RESULT/ holds " + std::to_string(ours.size()) + " bytes here and " +
                std::to_string(theirs.size()) + " in gfortran's build; the layout needs " +
                std::to_string(size)};
    std::vector<std::string> out;
    uint32_t at = 0;
    for (const Field& f : layout) {
        for (uint32_t i = 0; i < f.count; ++i, at += f.size) {
            if (Same(f, &ours[at], &theirs[at], ulps)) continue;
            std::string name = f.name + (f.count > 1 ? "(" + std::to_string(i + 1) + ")" : "");
            if (f.kind == 'X') {
                Field part = f;
                part.kind = 'R';
                part.size = f.size / 2;
                out.push_back(name + ": ours (" + Show(part, &ours[at]) + ", " +
                              Show(part, &ours[at + part.size]) + "), gfortran (" +
                              Show(part, &theirs[at]) + ", " + Show(part, &theirs[at + part.size]) +
                              ")");
            } else {
                out.push_back(name + ": ours " + Show(f, &ours[at]) + ", gfortran " +
                              Show(f, &theirs[at]));
            }
        }
    }
    return out;
}

}  // namespace result_compare
