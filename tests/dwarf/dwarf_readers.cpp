// Parsers of the .debug_info dumps of readelf and llvm-dwarfdump into the
// tests' neutral form.

// g++ 12 warns falsely inside <regex> when the sanitizers are on.
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "dwarf/dwarf_readers.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>

namespace {

// Finds readelf or llvm-dwarfdump on PATH, runs it on an object and scans the printed text line by
// line with regular expressions into a flat list of entries. An entry line starts a new
// DecodedDie, and the attribute lines after it are added to that last one, their values rewritten
// so that both tools spell them alike. References stay raw offsets until the whole dump is read; a
// second pass then turns them into names or ordinals. One table of DWARF names serves both
// directions: names to numbers while reading, numbers to short names when an entry is described.
struct NameRow {
    const char* kind;
    const char* name;
    uint32_t value;
};

// The macro turns a row of the .def file into two strings and a number. The header builds its enum
// from the same rows, so a name added there is known to both.
const NameRow kNames[] = {
#define DWARF_NAME(kind, name, value) {#kind, #name, value},
#include "dwarf/dwarf_names.def"
#undef DWARF_NAME
};

// "DW_TAG_base_type" -> 0x24 and the like.
const std::map<std::string, uint32_t>& NameNumbers() {
    static const std::map<std::string, uint32_t> numbers = [] {
        std::map<std::string, uint32_t> map;
        for (const NameRow& row : kNames) {
            map[std::string("DW_") + row.kind + "_" + row.name] = row.value;
        }
        return map;
    }();
    return numbers;
}

// A name of the given prefix ("DW_AT_"): its number; unknown_XXXX names
// carry it in hex; -1 for a name of the reader's own in the vendor range.
int64_t NumberOfName(const std::string& name, const std::string& prefix) {
    auto it = NameNumbers().find(name);
    if (it != NameNumbers().end()) return it->second;
    std::string unknown = prefix + "unknown_";
    // rfind from position 0 is a prefix test. With the prefix DW_AT_, DW_AT_unknown_2084 leaves
    // 2084, read as hex, which is 8324.
    if (name.rfind(unknown, 0) == 0)
        return std::strtoll(name.c_str() + unknown.size(), nullptr, 16);
    return -1;
}

std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    // Blank text must leave here, since substr with npos as its start would throw.
    if (begin == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

std::string HexBytes(const std::vector<unsigned>& bytes) {
    std::string out = "[";
    char buffer[4];
    for (size_t k = 0; k < bytes.size(); k++) {
        snprintf(buffer, sizeof buffer, "%02x", bytes[k]);
        if (k != 0) out += " ";
        out += buffer;
    }
    return out + "]";
}

// Replaces "@0xOFFSET" references by the referenced entry.
void ResolveReferences(DecodedInfo& info) {
    // Each entry's number within its unit, null entries not counted.
    std::map<uint64_t, size_t> at;
    std::vector<size_t> ordinal(info.dies.size());
    size_t next = 0;
    for (size_t k = 0; k < info.dies.size(); k++) {
        at[info.dies[k].offset] = k;
        // A non-null entry of depth 0 is the root of a unit, so counting restarts there. A null
        // entry gets a number but does not advance the count: root 0, child 1, null, next child 2.
        if (info.dies[k].depth == 0 && info.dies[k].code != 0) next = 0;
        ordinal[k] = next;
        if (info.dies[k].code != 0) next++;
    }
    for (size_t k = 0; k < info.dies.size(); k++) {
        for (DecodedAttr& attr : info.dies[k].attrs) {
            if (attr.value.rfind("@0x", 0) != 0) continue;
            uint64_t offset = std::strtoull(attr.value.c_str() + 1, nullptr, 16);
            auto it = at.find(offset);
            // An offset at which no entry starts stays visible: @0x99 becomes @?0x99.
            if (it == at.end()) {
                attr.value = "@?" + attr.value.substr(1);
                continue;
            }
            const DecodedDie& target = info.dies[it->second];
            if (target.code == 0) {
                attr.value = "@null";
                continue;
            }
            attr.value = "@#" + std::to_string(ordinal[it->second]);
            // The ordinal stands unless the target has a DW_AT_name, which replaces it.
            for (const DecodedAttr& other : target.attrs) {
                if (other.attribute == AT_name) attr.value = "@" + other.value;
            }
        }
    }
}

// readelf: "7\t(FORTRAN 77)", "5 byte block: 3 0 20 0 0 \t(DW_OP_addr: 2000)",
// "<0x3f>", "0x1000", "DW_FORM_data1 42" (an indirect form) or a string.
std::string ReadelfValue(std::string value) {
    static const std::regex indirect("^DW_FORM_\\w+ ");
    value = std::regex_replace(value, indirect, "");
    std::smatch m;
    // The capture stops at the tab or parenthesis that opens the decoded operations, so the block
    // in the example above gives [03 00 20 00 00]. A block of 0 bytes gives [].
    static const std::regex block("^(\\d+) byte block:([^\\t(]*)");
    if (std::regex_search(value, m, block)) {
        std::vector<unsigned> bytes;
        std::istringstream in(m[2].str());
        std::string token;
        while (in >> token) bytes.push_back(static_cast<unsigned>(std::stoul(token, nullptr, 16)));
        return HexBytes(bytes);
    }
    // The angle brackets tell a reference from a plain number: <0x3f> becomes @0x3f and waits for
    // ResolveReferences, while 0x1000 becomes 4096 below.
    static const std::regex ref("^<(0x)?([0-9a-f]+)>$");
    if (std::regex_match(value, m, ref)) return "@0x" + m[2].str();
    static const std::regex hex("^0x([0-9a-f]+)$");
    if (std::regex_match(value, m, hex)) {
        return std::to_string(std::strtoull(m[1].str().c_str(), nullptr, 16));
    }
    static const std::regex number("^(-?\\d+)(\\t.*)?$");
    if (std::regex_match(value, m, number)) return m[1].str();
    return value;
}

// llvm-dwarfdump -v: the parenthesised value after the form.
std::string LlvmValue(int64_t attribute, const std::string& form, std::string value) {
    if (value.size() >= 2 && value.front() == '(' && value.back() == ')') {
        value = value.substr(1, value.size() - 2);
    }
    std::smatch m;
    // Decided before the form is looked at: the tool prints a file name where the tests expect a
    // file number, so a fixed mark replaces it.
    if (attribute == AT_decl_file) return "*";
    if (form == "DW_FORM_ref_addr" || form.rfind("DW_FORM_ref", 0) == 0) {
        // The offset in braces is tried first, as it is the absolute one by which entries are
        // found. The plain pattern serves values printed without braces.
        static const std::regex ref("\\{0x([0-9a-f]+)\\}");
        if (std::regex_search(value, m, ref)) return "@0x" + m[1].str();
        static const std::regex plain("^0x([0-9a-f]+)( \".*\")?$");
        if (std::regex_match(value, m, plain)) return "@0x" + m[1].str();
    }
    if (form.rfind("DW_FORM_block", 0) == 0) {
        if (value.empty() || value == "<empty>") return "[]";
        // Expects a length in angle brackets and then byte pairs, as in <0x02> 91 04. If operation
        // names are printed instead, the bytes cannot be recovered and the result is [?].
        static const std::regex bytes("^<0x[0-9a-f]+> ((?:[0-9a-f]{2} ?)*)$");
        if (std::regex_match(value, m, bytes)) {
            std::vector<unsigned> list;
            std::istringstream in(m[1].str());
            std::string token;
            while (in >> token)
                list.push_back(static_cast<unsigned>(std::stoul(token, nullptr, 16)));
            return HexBytes(list);
        }
        return "[?]";
    }
    // Strings leave before the number patterns, or a name such as 0x10 would turn into 16.
    if (form == "DW_FORM_string") {
        if (value.size() >= 2 && value.front() == '"') return value.substr(1, value.size() - 2);
        return value;
    }
    static const std::regex hex("^0x([0-9a-f]+)$");
    if (std::regex_match(value, m, hex)) {
        return std::to_string(std::strtoull(m[1].str().c_str(), nullptr, 16));
    }
    // Constants printed by name go back to numbers through the table, to compare with readelf's
    // decimals. A name the table lacks stays text.
    static const std::regex symbolic("^DW_([A-Z]+)_\\w+$");
    if (std::regex_match(value, m, symbolic)) {
        auto it = NameNumbers().find(value);
        if (it != NameNumbers().end()) return std::to_string(it->second);
    }
    return value;
}

}  // namespace

std::vector<std::string> ReadelfWarnings(const RunResult& run) {
    // Where each unit ends, from the headers of the info dump.
    std::vector<uint64_t> unit_ends;
    static const std::regex unit(
        "Compilation Unit @ offset (0x)?([0-9a-f]+):\\n +Length: +0x([0-9a-f]+)");
    for (std::sregex_iterator it(run.out.begin(), run.out.end(), unit), end; it != end; ++it) {
        // The length in a unit header does not count its own 4 bytes: a unit at 0 with length 0x60
        // ends at 0x64, one past its last byte.
        unit_ends.push_back(std::stoull((*it)[2].str(), nullptr, 16) +
                            std::stoull((*it)[3].str(), nullptr, 16) + 4);
    }
    static const std::regex bogus("Bogus end-of-siblings marker detected at offset ([0-9a-f]+) ");
    std::vector<std::string> warnings;
    std::istringstream lines(run.err);
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, m, bogus)) {
            uint64_t offset = std::stoull(m[1].str(), nullptr, 16);
            bool unit_end = false;
            // The null entry that closes a unit is one byte long, so for that unit it sits at
            // 0x63, and 0x63 + 1 equals the end. A marker at another offset is kept as a warning.
            for (uint64_t end : unit_ends) unit_end |= offset + 1 == end;
            if (unit_end) continue;
        }
        warnings.push_back(line);
    }
    return warnings;
}

int64_t DwarfNameNumber(const std::string& name) {
    auto it = NameNumbers().find(name);
    return it != NameNumbers().end() ? it->second : -1;
}

std::string FindTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return "";
    std::istringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = dir + "/" + name;
        // Empty PATH elements are skipped, so the current directory is not searched through them.
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

bool HaveTool(const std::string& name) {
    return !FindTool(name).empty();
}

RunResult RunTool(std::vector<std::string> argv) {
    // at throws on an empty argv. The path found then replaces the bare name, so the program run
    // is the one FindTool picked.
    std::string path = FindTool(argv.at(0));
    if (path.empty()) return RunResult{};
    argv[0] = path;
    return RunProgram(argv);
}

DecodedInfo ReadInfoWithReadelf(const std::string& object) {
    DecodedInfo info;
    RunResult run = RunTool({"readelf", "--debug-dump=info", object});
    info.output = run.out + run.err;
    info.ok = run.status == 0 && ReadelfWarnings(run).empty();
    // The tag in parentheses is optional because a null entry, abbreviation 0, has none; its tag
    // then stays 0.
    static const std::regex die_line(
        "^ <(\\d+)><([0-9a-f]+)>: Abbrev Number: (\\d+)(?: \\((.*)\\))?$");
    static const std::regex attr_line("^    <[0-9a-f]+> +(.*)$");
    std::istringstream lines(run.out);
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, m, die_line)) {
            DecodedDie die;
            die.depth = std::stoi(m[1].str());
            die.offset = std::strtoull(m[2].str().c_str(), nullptr, 16);
            die.code = static_cast<uint32_t>(std::stoul(m[3].str()));
            std::string tag = m[4].str();
            static const std::regex user_tag("^User TAG value: 0x([0-9a-f]+)$");
            std::smatch t;
            if (std::regex_match(tag, t, user_tag)) {
                die.tag = std::strtoll(t[1].str().c_str(), nullptr, 16);
            } else if (!tag.empty()) {
                die.tag = NumberOfName(tag, "DW_TAG_");
            }
            info.dies.push_back(die);
            continue;
        }
        // Unit headers and other text match neither pattern and are passed over, as are attribute
        // lines before the first entry, which would have no owner.
        if (info.dies.empty() || !std::regex_match(line, m, attr_line)) continue;
        std::string rest = m[1].str();
        DecodedAttr attr;
        static const std::regex unknown("^Unknown AT value: ([0-9a-f]+): ?(.*)$");
        static const std::regex named("^(DW_AT_\\w+) *: ?(.*)$");
        std::smatch a;
        if (std::regex_match(rest, a, unknown)) {
            attr.attribute = std::strtoll(a[1].str().c_str(), nullptr, 16);
        } else if (std::regex_match(rest, a, named)) {
            attr.attribute = NumberOfName(a[1].str(), "DW_AT_");
        } else {
            continue;
        }
        attr.raw = Trim(a[2].str());
        attr.value = ReadelfValue(attr.raw);
        info.dies.back().attrs.push_back(attr);
    }
    // Has to follow the loop: a sibling reference points forward, to an entry not yet read when
    // its value was stored.
    ResolveReferences(info);
    return info;
}

DecodedInfo ReadInfoWithLlvm(const std::string& object) {
    DecodedInfo info;
    RunResult run = RunTool({"llvm-dwarfdump", "-v", "--debug-info", object});
    info.output = run.out + run.err;
    info.ok = run.status == 0 && run.err.empty();
    static const std::regex die_line("^0x([0-9a-f]+):( +)(DW_TAG_\\w+) \\[(\\d+)\\].*$");
    static const std::regex null_line("^0x([0-9a-f]+):( +)NULL$");
    static const std::regex attr_line("^ +(DW_AT_\\w+) \\[(DW_FORM_\\w+)\\]\\t(.*)$");
    std::istringstream lines(run.out);
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, m, die_line)) {
            DecodedDie die;
            die.offset = std::strtoull(m[1].str().c_str(), nullptr, 16);
            // One space after the colon is depth 0 and a level adds two more: 1, 3 and 5 spaces
            // give 0, 1 and 2.
            die.depth = static_cast<int>(m[2].str().size() - 1) / 2;
            die.tag = NumberOfName(m[3].str(), "DW_TAG_");
            die.code = static_cast<uint32_t>(std::stoul(m[4].str()));
            info.dies.push_back(die);
            continue;
        }
        if (std::regex_match(line, m, null_line)) {
            // Code and tag keep their 0, which marks the null entry for ResolveReferences and
            // DiesAfter.
            DecodedDie die;
            die.offset = std::strtoull(m[1].str().c_str(), nullptr, 16);
            die.depth = static_cast<int>(m[2].str().size() - 1) / 2;
            info.dies.push_back(die);
            continue;
        }
        if (info.dies.empty() || !std::regex_match(line, m, attr_line)) continue;
        DecodedAttr attr;
        attr.attribute = NumberOfName(m[1].str(), "DW_AT_");
        attr.form = m[2].str();
        attr.raw = Trim(m[3].str());
        attr.value = LlvmValue(attr.attribute, attr.form, attr.raw);
        info.dies.back().attrs.push_back(attr);
    }
    ResolveReferences(info);
    return info;
}

namespace {

// "base_type" for 0x24 of kind "TAG"; hex for numbers without a name.
std::string ShortName(const char* kind, int64_t number) {
    if (number == -1) return "vendor";
    for (const NameRow& row : kNames) {
        // The kind has to match as well, since numbers repeat between kinds: 3 is entry_point as a
        // tag and name as an attribute.
        if (row.value == number && std::string(row.kind) == kind) return row.name;
    }
    char buffer[16];
    snprintf(buffer, sizeof buffer, "0x%llx", static_cast<long long>(number));
    return buffer;
}

}  // namespace

std::string DescribeDie(const DecodedDie& die) {
    std::ostringstream out;
    out << "  " << ShortName("TAG", die.tag) << " " << die.code << ":";
    const char* separator = " ";
    for (const DecodedAttr& attr : die.attrs) {
        out << separator << ShortName("AT", attr.attribute) << "=" << attr.value;
        separator = "; ";
    }
    out << "\n";
    return out.str();
}

std::vector<DecodedDie> DiesAfter(const DecodedInfo& info, const std::string& marker) {
    std::vector<DecodedDie> dies;
    bool seen = false;
    for (const DecodedDie& die : info.dies) {
        if (die.code == 0) continue;
        // Tested before this entry's names are looked at, so the marker itself is left out. If the
        // marker is not found, the list is empty.
        if (seen) dies.push_back(die);
        for (const DecodedAttr& attr : die.attrs) {
            if (attr.attribute == AT_name && attr.value == marker) seen = true;
        }
    }
    return dies;
}
