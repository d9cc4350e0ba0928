// See disassemble.h.
#include "tests/x86/disassemble.h"

#include <unistd.h>

#include <cstdio>
#include <regex>
#include <sstream>

namespace {
// Decodes a byte vector with two external tools through a temporary file. objdump's listing
// supplies the instruction text, offsets and length; the same bytes are then wrapped in an ELF
// object so that llvm-objdump can count what it accepts. A command that cannot be started gives
// empty output, so a missing tool shows up as missing lines or a zero length, not as an error.
std::string Run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// A blank is held until another character follows, so runs shrink to one and blanks at either end
// vanish.
std::string Fold(const std::string& text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}
}  // namespace

Decoded Disassemble(const std::vector<uint8_t>& code, bool use32) {
    Decoded d;
    char path[] = "/tmp/encoder_code_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return d;
    // A short write counts as failure too, and the result is then empty.
    if (write(fd, code.data(), code.size()) != ssize_t(code.size())) {
        close(fd);
        unlink(path);
        return d;
    }
    close(fd);
    std::istringstream in(Run(std::string("objdump -D -b binary -m ") + (use32 ? "i386" : "i8086") +
                              " -M intel --insn-width=16 " + path));
    static const std::regex re("^\\s*([0-9a-f]+):\\t([0-9a-f ]+)\\t?(.*)$");
    std::string line;
    std::smatch mt;
    while (std::getline(in, line)) {
        if (!std::regex_match(line, mt, re)) continue;
        d.lines.push_back(Fold(mt[3]));
        d.offsets.push_back(std::stoi(mt[1], nullptr, 16));
        std::istringstream bytes(mt[2]);
        std::string byte;
        while (bytes >> byte) ++d.length;
    }
    // llvm-objdump, the second opinion, must take the same bytes.
    const std::string object = std::string(path) + ".o";
    // llvm-objdump reads object files, not raw bytes; objcopy puts the input in .data, the section
    // named below.
    Run(std::string("objcopy -I binary -O elf32-i386 -B i386 ") + path + " " + object);
    std::istringstream mc(
        Run(std::string("llvm-objdump -D -j .data --x86-asm-syntax=intel --triple=") +
            (use32 ? "i386" : "i386-unknown-unknown-code16") + " " + object + " 2>&1"));
    static const std::regex llvm_re("^\\s*([0-9a-f]+):\\s((?:[0-9a-f]{2} )+)\\s*(.*)$");
    while (std::getline(mc, line)) {
        if (!std::regex_match(line, mt, llvm_re)) continue;
        if (std::string(mt[3]).find("unknown") != std::string::npos) {
            d.llvm_length = -1;
            break;
        }
        // Each byte is matched as two digits and a blank, so "83 c0 05 " has 9 characters and
        // counts 3.
        d.llvm_length += int(std::string(mt[2]).size() / 3);
    }
    unlink(object.c_str());
    unlink(path);
    return d;
}
