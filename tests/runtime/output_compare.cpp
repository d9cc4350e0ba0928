// The harness's comparison of printed output: exact lines, or lines of the
// same values.
#include "tests/runtime/output_compare.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace rt {
namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A line cut into separators (blanks, commas, parentheses) and the values
// between them, alternately, starting with a separator (maybe empty).
std::vector<std::string> Pieces(const std::string& line) {
    std::vector<std::string> pieces(1);
    auto separator = [](char c) { return c == ' ' || c == ',' || c == '(' || c == ')'; };
    for (char c : line) {
        bool in_separator = pieces.size() % 2 == 1;
        if (separator(c) != in_separator) pieces.emplace_back();
        pieces.back().push_back(c);
    }
    return pieces;
}

// A REAL or DOUBLE PRECISION value as list-directed output writes it; its
// significant digits say which precision it has.
bool RealToken(const std::string& t, double* value, int* digits) {
    if (t.find('.') == std::string::npos) return false;
    char* end = nullptr;
    *value = std::strtod(t.c_str(), &end);
    if (*end != '\0') return false;
    std::string mantissa = t.substr(0, t.find_first_of("eEdD"));
    int n = 0;
    bool leading = true;
    for (char c : mantissa) {
        if (c < '0' || c > '9') continue;
        if (c == '0' && leading) continue;
        leading = false;
        ++n;
    }
    *digits = n;
    return true;
}

bool Near(double a, double b, int digits, int ulps) {
    if (std::isnan(a) || std::isnan(b) || std::signbit(a) != std::signbit(b)) return false;
    if (a == b) return true;
    // Nine digits name one REAL (ten in a COMPLEX part in exponent form;
    // DOUBLE PRECISION shows seventeen or more): compare the values they
    // read as, or two neighbours would differ by a little more than a unit
    // in their text.
    if (digits <= 10) {
        float x = std::fabs(float(a)), y = std::fabs(float(b));
        return std::fabs(double(x) - double(y)) <= ulps * double(std::nextafter(x, INFINITY) - x);
    }
    double unit = std::nextafter(std::fabs(a), INFINITY) - std::fabs(a);
    return std::fabs(a - b) <= ulps * unit;
}

bool SameValues(const std::string& ours, const std::string& theirs, int ulps) {
    // A list-directed record starts with a blank.
    if (ours.empty() || theirs.empty() || ours[0] != ' ' || theirs[0] != ' ') return false;
    // The layout must agree; only the digits of values may differ.
    std::vector<std::string> a = Pieces(ours), b = Pieces(theirs);
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
        if (a[k] == b[k]) continue;
        if (k % 2 == 0) return false;
        double x, y;
        int dx, dy;
        if (!RealToken(a[k], &x, &dx) || !RealToken(b[k], &y, &dy)) return false;
        if (!Near(x, y, std::max(dx, dy), ulps)) return false;
    }
    return true;
}

}  // namespace

std::string CompareOutput(const std::string& ours, const std::string& theirs, int ulps) {
    std::vector<std::string> a = Lines(ours), b = Lines(theirs);
    size_t n = std::max(a.size(), b.size());
    for (size_t k = 0; k < n; ++k) {
        std::string x = k < a.size() ? a[k] : "(no line)";
        std::string y = k < b.size() ? b[k] : "(no line)";
        if (x == y || (k < a.size() && k < b.size() && SameValues(x, y, ulps))) continue;
        return "line " + std::to_string(k + 1) + ": ours [" + x + "], gfortran's [" + y + "]";
    }
    return "";
}

}  // namespace rt
