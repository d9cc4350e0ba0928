// NAMELIST transfer, in gfortran's form: output "&GROUP", one "NAME=value,"
// line per member (array elements each followed by a comma, equal
// neighbours as " r*value"), and " /";
// input "&GROUP name=value ... /" with names in any order and case.
#include <cstring>

#include "tests/runtime/format_numbers.h"
#include "tests/runtime/runtime_internal.h"

namespace rt {
namespace {

// A member of the group's data: name, type byte and array shape.
struct Member {
    std::string name;
    ItemType type;
    uint32_t count = 1;
    uint32_t length = 0;  // element size, CHARACTER length
};

std::vector<Member> Members(const uint8_t* group, std::string* group_name) {
    group_name->assign(reinterpret_cast<const char*>(group + 1), group[0]);
    std::vector<Member> members;
    size_t at = 1u + group[0];
    while (group[at] != 0) {
        Member m;
        m.name.assign(reinterpret_cast<const char*>(group + at + 1), group[at]);
        at += 1u + group[at];
        uint8_t type = group[at++];
        m.type = static_cast<ItemType>(type >> 4);
        uint8_t dims = type & 0x0F;
        m.length = SizeOfItemType(m.type);
        if (dims) {
            std::memcpy(&m.count, group + at, 4);
            at += 4 + 8u * dims;
            if (m.type == IT_CHAR) {
                std::memcpy(&m.length, group + at, 4);
                at += 4;
            }
        }
        at += sizeof(void*);
        members.push_back(m);
    }
    return members;
}

std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

uint32_t Step(const Member& m) {
    return m.type >= IT_CPLX && m.type <= IT_XTCX ? 2 * m.length : m.length;
}

// The member's first element and element length; a CHARACTER scalar,
// whose length the group's data does not hold, is passed by descriptor.
void* MemberData(Statement& s, size_t k, const Member& m, uint32_t* length) {
    void* address = s.namelist_members[k];
    *length = m.length;
    if (m.type == IT_CHAR && m.count == 1) {
        auto* d = static_cast<CharDescriptor*>(address);
        *length = d->length;
        return d->data;
    }
    return address;
}

}  // namespace

void NamelistWrite(Statement& s) {
    std::string name;
    std::vector<Member> members = Members(s.namelist, &name);
    WriteRecord(s, "&" + Upper(name));
    for (size_t k = 0; k < members.size(); ++k) {
        const Member& m = members[k];
        uint32_t length;
        void* address = MemberData(s, k, m, &length);
        std::string line = " " + Upper(m.name) + "=";
        for (uint32_t i = 0; i < m.count;) {
            Item item{m.type, static_cast<char*>(address) + size_t(i) * Step(m), length};
            std::string text = ListValueText(item);
            // Equal neighbours are written once with a repeat count.
            uint32_t run = 1;
            while (i + run < m.count &&
                   ListValueText({m.type, static_cast<char*>(address) + size_t(i + run) * Step(m),
                                  length}) == text)
                ++run;
            i += run;
            if (m.type == IT_CHAR) {
                std::string quoted = "\"";
                for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
                text = quoted + "\"";
            } else if (m.type >= IT_CPLX) {
                text = text.substr(text.find('('));
            } else if (IsInteger(m.type) || IsLogical(m.type) || run > 1) {
                // Left-justified in the list-directed width; a REAL only after
                // a repeat count, as gfortran writes it.
                size_t first = text.find_first_not_of(' ');
                text = text.substr(first) + std::string(first, ' ');
            }
            if (run > 1) text = " " + std::to_string(run) + "*" + text;
            line += text + ",";
        }
        WriteRecord(s, line);
    }
    WriteRecord(s, " /");
}

void NamelistRead(Statement& s) {
    std::string name;
    std::vector<Member> members = Members(s.namelist, &name);
    // The group's records up to "/", joined; "&NAME" must start them.
    std::string text;
    bool found = false;
    while (!found) {
        if (!ReadRecord(s)) Throw(IOS_END);
        std::string r = s.record.text;
        size_t amp = r.find_first_not_of(' ');
        if (amp != std::string::npos && (r[amp] == '&' || r[amp] == '$') &&
            Upper(r.substr(amp + 1, name.size())) == Upper(name)) {
            text = r.substr(amp + 1 + name.size()) + " ";
            found = true;
        }
    }
    while (text.find('/') == std::string::npos && text.find("&END") == std::string::npos) {
        if (!ReadRecord(s)) Throw(IOS_END);
        text += s.record.text + " ";
    }
    // Values go through list-directed input of an internal record.
    size_t i = 0;
    auto skip = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == ',')) ++i;
    };
    for (;;) {
        skip();
        if (i >= text.size() || text[i] == '/' || text[i] == '&' || text[i] == '$') return;
        size_t eq = text.find('=', i);
        if (eq == std::string::npos) Throw(IOS_BAD_NAMELIST);
        std::string key = text.substr(i, eq - i);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        long long subscript = 1;
        size_t paren = key.find('(');
        if (paren != std::string::npos) {
            subscript = std::strtoll(key.c_str() + paren + 1, nullptr, 10);
            key = key.substr(0, paren);
        }
        size_t k = 0;
        while (k < members.size() && Upper(members[k].name) != Upper(key)) ++k;
        if (k == members.size()) Throw(IOS_BAD_NAMELIST);
        const Member& m = members[k];
        if (subscript < 1 || subscript > m.count) Throw(IOS_BAD_NAMELIST);
        uint32_t first = uint32_t(subscript - 1);
        // The values run to the next "name=" or the end.
        size_t stop = eq + 1;
        bool quote = false;
        for (; stop < text.size(); ++stop) {
            char c = text[stop];
            if (c == '\'' || c == '"') quote = !quote;
            if (quote) continue;
            if (c == '/' || c == '&' || c == '$') break;
            if (c == '=') {
                size_t back = stop;
                while (back > eq + 1 && text[back - 1] == ' ') --back;
                while (back > eq + 1 && text[back - 1] != ' ' && text[back - 1] != ',') --back;
                stop = back;
                break;
            }
        }
        Statement inner;
        inner.reading = true;
        inner.internal = true;
        std::string values = text.substr(eq + 1, stop - eq - 1) + "/";
        inner.internal_records = 1;
        inner.internal_file = {values.data(), uint32_t(values.size())};
        ReadRecord(inner);
        uint32_t length;
        void* address = MemberData(s, k, m, &length);
        for (uint32_t e = first; e < m.count && !inner.list.slash; ++e)
            ListItem(inner, {m.type, static_cast<char*>(address) + size_t(e) * Step(m), length});
        i = stop;
    }
}

}  // namespace rt
