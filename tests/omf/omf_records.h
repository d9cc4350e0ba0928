// Object files written by hand for the tests: records as hex text, one a
// line (type, then data; "text" in double quotes is a length-prefixed
// name; '#' starts a comment), framed with their lengths and checksums.
#pragma once

#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// One record: type, 16-bit length, data, checksum.
inline void Frame(std::vector<uint8_t>& out, const std::vector<uint8_t>& record) {
    size_t n = record.size();  // type + data; length = data + checksum
    out.push_back(record[0]);
    out.push_back(static_cast<uint8_t>(n & 0xFF));
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.insert(out.end(), record.begin() + 1, record.end());
    uint8_t sum = 0;
    for (size_t i = out.size() - n - 2; i < out.size(); ++i)
        sum = static_cast<uint8_t>(sum + out[i]);
    out.push_back(static_cast<uint8_t>(-sum));
}

// Records written as hex, one a line; '#' starts a comment; "name" in
// double quotes stands for its bytes with a length byte in front.
inline std::vector<uint8_t> AssembleRecords(const std::string& text) {
    std::vector<uint8_t> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::vector<uint8_t> record;
        for (size_t i = 0; i < line.size();) {
            if (isspace(static_cast<unsigned char>(line[i]))) {
                ++i;
            } else if (line[i] == '"') {
                size_t end = line.find('"', i + 1);
                record.push_back(static_cast<uint8_t>(end - i - 1));
                for (size_t j = i + 1; j < end; ++j)
                    record.push_back(static_cast<uint8_t>(line[j]));
                i = end + 1;
            } else {
                record.push_back(static_cast<uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
                i += 2;
            }
        }
        if (!record.empty()) Frame(out, record);
    }
    return out;
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}
