// Turns the message table into the two things the build needs: the header
// of message numbers that the code names messages by, and the resource
// block of string tables (English, and Japanese in code page 932) that is
// appended to each program.  Also does the appending.
//
//   make_resource <table> <out-header> <out-block>
//   make_resource --append <block> <program>
//
// Any fault in the table fails the build, naming the row, so that a number
// used in the code always has both of its texts.
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct MessageGroup {
    const char* letters;
    int count;
};

constexpr MessageGroup kGroups[] = {
#define MESSAGE_GROUP(letters, count) {letters, count},
#include "messages/message_groups.def"
#undef MESSAGE_GROUP
};
constexpr int kGroupCount = sizeof(kGroups) / sizeof(kGroups[0]);

constexpr unsigned kJapaneseOffset = 16000;
constexpr unsigned kStringsPerTable = 16;
constexpr uint16_t kStringTableType = 6;
constexpr uint16_t kMemoryFlags = 0x1030;
constexpr uint16_t kTrailerKind = 0x8302;
constexpr size_t kHeaderSize = 28;

// A diagnostic is named by group letters and index; the MS texts of the
// group table and the inline assembler's messages, which are no group's,
// by their decimal number.
enum class CodeKind { kDiagnostic, kGroupText, kAssembler };

// The inline assembler reports its errors as the insert of CP-07, taking
// the text from this range.
constexpr unsigned kFirstAssemblerNumber = 15000;
constexpr unsigned kLastAssemblerNumber = 15099;

struct Row {
    int line;
    std::string code;
    std::string identifier;
    unsigned number;
    CodeKind kind;
    std::string english;  // bytes as stored, leading blank included
    std::string japanese;
};

struct TableError {
    std::string text;
};

[[noreturn]] void Fail(const std::string& table, int line, const std::string& why) {
    std::ostringstream text;
    text << table << ":" << line << ": " << why;
    throw TableError{text.str()};
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

bool IsDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool IsIdentifier(const std::string& s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_'))
            return false;
    return true;
}

// "XX-NN" gives group index * 256 + NN - 1; a decimal code is the number.
// Either way the number must name a message inside its group, unless it is
// one of the inline assembler's.
unsigned ParseCode(const std::string& table, int line, const std::string& code, CodeKind* kind) {
    unsigned number;
    if (code.size() == 5 && code[2] == '-' && IsDigits(code.substr(3))) {
        int group = -1;
        for (int g = 0; g < kGroupCount; ++g)
            if (code.compare(0, 2, kGroups[g].letters) == 0 && kGroups[g].count > 0) group = g;
        if (group < 0) Fail(table, line, "unknown message group in code '" + code + "'");
        int index = std::atoi(code.c_str() + 3);
        if (index < 1 || index > kGroups[group].count)
            Fail(table, line,
                 "code '" + code + "' is beyond the " + std::to_string(kGroups[group].count) +
                     " messages of group " + kGroups[group].letters);
        number = static_cast<unsigned>(group) * 256 + static_cast<unsigned>(index - 1);
        *kind = CodeKind::kDiagnostic;
        return number;
    }
    if (!IsDigits(code) || code.size() > 5) Fail(table, line, "malformed code '" + code + "'");
    number = static_cast<unsigned>(std::atoi(code.c_str()));
    if (number >= kFirstAssemblerNumber && number <= kLastAssemblerNumber) {
        *kind = CodeKind::kAssembler;
        return number;
    }
    unsigned group = number / 256;
    if (number >= kJapaneseOffset || group >= static_cast<unsigned>(kGroupCount) ||
        number % 256 >= static_cast<unsigned>(kGroups[group].count))
        Fail(table, line,
             "number " + code + " is beyond its message group and outside the assembler's range " +
                 std::to_string(kFirstAssemblerNumber) + "-" +
                 std::to_string(kLastAssemblerNumber));
    *kind = CodeKind::kGroupText;
    return number;
}

std::string ToCodePage932(const std::string& table, int line, const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) Fail(table, line, "no UTF-8 to CP932 conversion");
    std::string out(utf8.size() * 2 + 16, '\0');
    char* in_ptr = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    char* out_ptr = out.data();
    size_t out_left = out.size();
    size_t result = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    int error = errno;
    iconv_close(cd);
    if (result == static_cast<size_t>(-1) || result != 0) {
        size_t at = utf8.size() - in_left;
        Fail(table, line,
             "Japanese text does not convert to code page 932 at byte " + std::to_string(at) +
                 (result == static_cast<size_t>(-1) ? std::string(" (") + std::strerror(error) + ")"
                                                    : std::string(" (no exact form)")));
    }
    out.resize(out.size() - out_left);
    return out;
}

std::string StoredText(const std::string& table, int line, const std::string& text,
                       const char* which) {
    std::string stored = " " + text;
    if (stored.size() > 255)
        Fail(table, line,
             std::string(which) + " text is " + std::to_string(stored.size()) +
                 " bytes with its leading blank; at most 255 fit");
    return stored;
}

std::vector<Row> ReadTable(const std::string& table) {
    std::ifstream in(table, std::ios::binary);
    if (!in) throw TableError{table + ": cannot open the message table"};
    std::vector<Row> rows;
    std::set<unsigned> numbers;
    std::set<std::string> identifiers;
    std::string line_text;
    int line = 0;
    while (std::getline(in, line_text)) {
        ++line;
        if (!line_text.empty() && line_text.back() == '\r') line_text.pop_back();
        if (line_text.empty() || line_text[0] == '#') continue;
        std::vector<std::string> fields = SplitTabs(line_text);
        if (fields.size() != 4)
            Fail(table, line,
                 "malformed row: " + std::to_string(fields.size()) +
                     " tab-separated fields, expected 4 (code, identifier, English, Japanese)");
        Row row;
        row.line = line;
        row.code = fields[0];
        row.number = ParseCode(table, line, fields[0], &row.kind);
        if (!numbers.insert(row.number).second)
            Fail(table, line,
                 "duplicate message number " + std::to_string(row.number) + " (" + fields[0] + ")");
        if (fields[1] == "-") {
            switch (row.kind) {
                case CodeKind::kDiagnostic:
                    row.identifier = fields[0].substr(0, 2) + "_" + fields[0].substr(3);
                    break;
                case CodeKind::kGroupText:
                    row.identifier = "MS_" + fields[0];
                    break;
                case CodeKind::kAssembler:
                    row.identifier = "ASM_" + fields[0];
                    break;
            }
        } else {
            if (!IsIdentifier(fields[1]))
                Fail(table, line, "malformed identifier '" + fields[1] + "'");
            row.identifier = fields[1];
        }
        if (!identifiers.insert(row.identifier).second)
            Fail(table, line, "duplicate identifier " + row.identifier);
        if (fields[2].empty()) Fail(table, line, fields[0] + " lacks its English text");
        if (fields[3].empty() || fields[3] == "TODO")
            Fail(table, line, fields[0] + " lacks its Japanese text");
        for (unsigned char c : fields[2])
            if (c < 0x20 || c > 0x7e)
                Fail(table, line, fields[0] + ": English text holds a byte that is not ASCII");
        row.english = StoredText(table, line, fields[2], "English");
        row.japanese = StoredText(table, line, ToCodePage932(table, line, fields[3]), "Japanese");
        rows.push_back(row);
    }
    if (in.bad()) throw TableError{table + ": read error"};
    if (rows.empty()) throw TableError{table + ": the table holds no messages"};
    return rows;
}

void Put16(std::string* out, unsigned v) {
    out->push_back(static_cast<char>(v & 0xff));
    out->push_back(static_cast<char>((v >> 8) & 0xff));
}

void Put32(std::string* out, uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

// Header, string-table data in table order, the version-3 directory (one
// type, one language variant per table), then the trailer that lets the
// reader find the block from the end of the program.
std::string BuildBlock(const std::vector<Row>& rows) {
    std::map<unsigned, const std::string*> strings;
    for (const Row& row : rows) {
        strings[row.number] = &row.english;
        strings[row.number + kJapaneseOffset] = &row.japanese;
    }
    std::map<unsigned, std::string> tables;  // resource number -> data
    for (const auto& [number, text] : strings) {
        unsigned resource = number / kStringsPerTable + 1;
        if (tables.count(resource)) continue;
        std::string data;
        for (unsigned n = (resource - 1) * kStringsPerTable; n < resource * kStringsPerTable; ++n) {
            auto it = strings.find(n);
            std::string s = it == strings.end() ? std::string() : *it->second;
            data.push_back(static_cast<char>(s.size()));
            data += s;
        }
        tables[resource] = data;
    }

    std::string block(kHeaderSize, '\0');
    std::map<unsigned, uint32_t> offsets;
    for (const auto& [resource, data] : tables) {
        offsets[resource] = static_cast<uint32_t>(block.size());
        block += data;
    }
    uint32_t directory_offset = static_cast<uint32_t>(block.size());

    Put16(&block, static_cast<unsigned>(tables.size()));
    block.push_back(0);  // numbered type
    Put16(&block, kStringTableType);
    block.push_back(0);
    for (const auto& [resource, data] : tables) {
        Put16(&block, 1);
        block.push_back(0);  // numbered resource
        Put16(&block, resource);
        block.push_back(0);
        Put16(&block, 0);  // major language: neutral
        block.push_back(0);
        Put16(&block, kMemoryFlags);
        Put32(&block, offsets[resource]);
        Put32(&block, static_cast<uint32_t>(data.size()));
    }

    std::string header;
    for (char c : std::string("TOLVANRC")) header.push_back(static_cast<char>(c | 0x80));
    Put32(&header, directory_offset);
    Put16(&header, static_cast<unsigned>(tables.size()));
    Put16(&header, 1);  // types
    Put16(&header, 3);  // version
    Put16(&header, 1);  // target system
    header.append(8, '\0');
    block.replace(0, kHeaderSize, header);

    Put16(&block, kTrailerKind);
    Put16(&block, 0);
    Put16(&block, kMemoryFlags);
    Put32(&block, 0);
    Put32(&block, static_cast<uint32_t>(block.size() + 4));
    return block;
}

std::string BuildHeader(const std::vector<Row>& rows) {
    std::ostringstream out;
    out << "// Message numbers, generated by make_resource from messages/messages.txt.\n"
           "#pragma once\n\n#include <cstdint>\n\nnamespace msg {\nenum : uint16_t {\n";
    for (const Row& row : rows) {
        out << "    " << row.identifier << " = ";
        if (row.kind == CodeKind::kDiagnostic) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%04X", row.number);
            out << hex << ",  // " << row.code << "\n";
        } else {
            out << row.number << ",\n";
        }
    }
    out << "};\n}  // namespace msg\n";
    return out.str();
}

// Writes through a temporary name so that a failed run leaves no half file.
void WriteWhole(const std::string& path, const std::string& bytes) {
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            throw TableError{path + ": cannot write"};
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw TableError{path + ": cannot write"};
    }
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TableError{path + ": cannot open"};
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) throw TableError{path + ": read error"};
    return bytes.str();
}

// Appending twice would only waste space (the reader takes the last block),
// but a program that already ends with this very block is left alone.
void AppendBlock(const std::string& block_path, const std::string& program_path) {
    std::string block = ReadWhole(block_path);
    std::string program = ReadWhole(program_path);
    if (program.size() >= block.size() &&
        program.compare(program.size() - block.size(), block.size(), block) == 0)
        return;
    std::ofstream out(program_path, std::ios::binary | std::ios::app);
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    out.close();
    if (!out) throw TableError{program_path + ": cannot append the message block"};
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::strcmp(argv[1], "--append") == 0) {
            AppendBlock(argv[2], argv[3]);
            return 0;
        }
        if (argc != 4 || argv[1][0] == '-') {
            std::fprintf(stderr,
                         "usage: make_resource <table> <out-header> <out-block>\n"
                         "       make_resource --append <block> <program>\n");
            return 2;
        }
        std::vector<Row> rows = ReadTable(argv[1]);
        WriteWhole(argv[3], BuildBlock(rows));
        WriteWhole(argv[2], BuildHeader(rows));
        return 0;
    } catch (const TableError& error) {
        std::fprintf(stderr, "make_resource: %s\n", error.text.c_str());
        return 1;
    }
}
