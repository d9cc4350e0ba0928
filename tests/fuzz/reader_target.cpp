// The message-resource reader's fuzz target: the input is a program file
// whose end the reader walks for the block (trailers, the directory, the
// string tables, the .RES layouts).  Its first bytes, which the reader
// never needs, also choose the language and the strings to load:
//   byte 0        bits 0-1: ZLANG english, japanese, "2", or unset
//   bytes 1-16    eight 16-bit message numbers
//   byte 17       the buffer length, 1 to 256
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/resource/message_resource.h"
#include "frontend/resource/resource_reader.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string program_path;

uint8_t ByteAt(const uint8_t* data, size_t size, size_t at) {
    return at < size ? data[at] : 0;
}

void WriteProgram(const uint8_t* data, size_t size) {
    int fd = open(program_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (fd < 0) FuzzAbort("cannot write the program file");
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) FuzzAbort("cannot write the program file");
        done += static_cast<size_t>(n);
    }
    close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (program_path.empty()) program_path = MakePrivateDirectory() + "/program";
    WriteProgram(data, size);
    static const char* const kLanguages[] = {"english", "japanese", "2", nullptr};
    if (const char* language = kLanguages[ByteAt(data, size, 0) & 3])
        setenv("ZLANG", language, 1);
    else
        unsetenv("ZLANG");

    OpenMessageResource(program_path.c_str());
    ResDescribeDirectory();
    std::vector<char> buffer(ByteAt(data, size, 17) + 1u);
    for (size_t i = 0; i < 8; ++i) {
        unsigned number = ByteAt(data, size, 1 + 2 * i) | ByteAt(data, size, 2 + 2 * i) << 8;
        LoadMessageString(number, buffer.data(), buffer.size());
    }
    CloseMessageResource();
    return 0;
}
