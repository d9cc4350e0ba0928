// The tests' compile unit and the matching of decoded entries.
#include "dwarf/dwl_fixture.h"

#include <sstream>

// MARK must stay the last entry written here: tests compare the entries that follow it, so one
// added behind it would show up in their results.
void UnitFixture::Begin(uint8_t flags) {
    client.DefineSymbol(kStaticX, 0x2000, 0x10);
    client.DefineSymbol(kLabel10, 0x1010);
    client.DefineSymbol(kUnitSymbol, 0, 0, 0);
    DwlClientInfo info = client.Info(flags);
    dw = DwlInit(&info);
    DwlUnitInfo unit = client.Unit();
    unit.user_symbol = kUnitSymbol;
    cu = DwlBeginCompileUnit(dw, &unit);
    i4 = DwlAddBaseType(dw, "INTEGER", 5, 4);
    r4 = DwlAddBaseType(dw, "REAL", 4, 4);
    DwlLocationBuilder* b = DwlNewLocation(dw);
    DwlLocStaticAddr(dw, b, kStaticX);
    addr = DwlFinishLocation(dw, b);
    b = DwlNewLocation(dw);
    DwlLocOpWithOperand(dw, b, DWL_LOC_FBREG, 4, 0);
    fb4 = DwlFinishLocation(dw, b);
    b = DwlNewLocation(dw);
    DwlLocOpWithOperand(dw, b, DWL_LOC_FBREG, 8, 0);
    fb8 = DwlFinishLocation(dw, b);
    b = DwlNewLocation(dw);
    DwlLocSegment(dw, b, kStaticX);
    seg = DwlFinishLocation(dw, b);
    b = DwlNewLocation(dw);
    // mem4 suits a member at offset 4: the structure's address is on the stack first, and these
    // two operations add 4 to it.
    DwlLocConstU(dw, b, 4);
    DwlLocOp(dw, b, DWL_LOC_PLUS);
    mem4 = DwlFinishLocation(dw, b);
    DwlAddBaseType(dw, "MARK", 5, 1);
}

// The client outlives the handle and still holds the section bytes, so the object can be written
// after DwlFini.
std::string UnitFixture::End() {
    DwlEndCompileUnit(dw);
    DwlFini(dw);
    dw = nullptr;
    return client.WriteObject();
}

namespace {

std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// A hex name skips both prefix and lookup: "0x2084" gives 8324, while "name" with the prefix
// DW_AT_ is looked up as DW_AT_name.
int64_t NumberOf(const std::string& name, const char* prefix) {
    if (name.rfind("0x", 0) == 0) return std::stoll(name, nullptr, 16);
    return DwarfNameNumber(prefix + name);
}

// The tag range DWARF reserves for vendors, consulted only when the decoded tag is -1.
bool IsVendorTag(int64_t tag) {
    return tag >= 0x4080 && tag <= 0xffff;
}
bool IsVendorAttribute(int64_t attribute) {
    return attribute >= 0x2000 && attribute <= 0x3fff;
}

// Wildcards count on the decoded side only: "*" matches any value, and "[?]" any value that starts
// with a bracket, such as "[]". In an expectation both are plain text.
bool ValueMatches(const std::string& decoded, const std::string& expected) {
    if (decoded == expected || decoded == "*") return true;
    return decoded == "[?]" && !expected.empty() && expected.front() == '[';
}

bool DieMatches(const DecodedDie& decoded, const ExpectedDie& expected) {
    bool tag = decoded.tag == expected.tag || (decoded.tag == -1 && IsVendorTag(expected.tag));
    if (!tag || decoded.code != expected.code) return false;
    if (decoded.attrs.size() != expected.attrs.size()) return false;
    // Attributes must come in the same order. The size check above keeps the index inside both
    // lists.
    for (size_t k = 0; k < decoded.attrs.size(); k++) {
        const DecodedAttr& d = decoded.attrs[k];
        const auto& [attribute, value] = expected.attrs[k];
        if (d.attribute != attribute && !(d.attribute == -1 && IsVendorAttribute(attribute))) {
            return false;
        }
        if (!ValueMatches(d.value, value)) return false;
    }
    return true;
}

}  // namespace

ExpectedDie ParseExpectedDie(const std::string& text) {
    ExpectedDie die{};
    size_t colon = text.find(':');
    std::istringstream head(text.substr(0, colon));
    std::string tag;
    head >> tag >> die.code;
    die.tag = NumberOf(tag, "DW_TAG_");
    std::string rest = colon == std::string::npos ? "" : text.substr(colon + 1);
    size_t start = 0;
    // In " name=S; byte_size=4" the first item ends at 7 and the next starts at 9. The last item
    // ends at the size of the text, so start moves past it and the loop stops.
    while (start < rest.size()) {
        size_t end = rest.find("; ", start);
        if (end == std::string::npos) end = rest.size();
        std::string item = Trim(rest.substr(start, end - start));
        start = end + 2;
        if (item.empty()) continue;
        size_t equals = item.find('=');
        // The first equals sign splits the item, so a value may contain more of them; each item
        // needs at least one.
        die.attrs.push_back({NumberOf(item.substr(0, equals), "DW_AT_"), item.substr(equals + 1)});
    }
    return die;
}

std::string CompareDies(const std::vector<DecodedDie>& decoded,
                        const std::vector<std::string>& expected) {
    bool same = decoded.size() == expected.size();
    // Lists of different length leave same false, so the loop is skipped and expected[k] stays in
    // range.
    for (size_t k = 0; same && k < decoded.size(); k++) {
        same = DieMatches(decoded[k], ParseExpectedDie(expected[k]));
    }
    if (same) return "";
    std::ostringstream out;
    out << "expected:\n";
    for (const std::string& line : expected) out << "  " << line << "\n";
    out << "decoded:\n";
    for (const DecodedDie& die : decoded) out << DescribeDie(die);
    return out.str();
}
