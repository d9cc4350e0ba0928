// omfdump: prints every record of an object module as the OMF reader
// decodes it, or writes one segment's image and lists its fix-ups.
//   omfdump FILE.obj
//   omfdump --image=SEGMENT OUT FILE.obj   (SEGMENT: name or SEGDEF index)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "omf/omf_reader.h"

namespace {

// The reader has already put each record into words in Record::dump, so this only lays them out.
// An item that starts with two spaces goes on an indented line of its own even when it comes
// first; any other first item shares the heading line.
int Dump(const omf::Module& m) {
    for (const omf::Record& r : m.records) {
        printf("%06x %s 0x%02X", r.position, omf::RecordName(r.type), r.type);
        bool first = true;
        for (const std::string& line : r.dump) {
            if (first && line.compare(0, 2, "  ") != 0) {
                printf(" %s\n", line.c_str());
            } else {
                if (first) printf("\n");
                printf("    %s\n", line.c_str());
            }
            first = false;
        }
        // With no items the loop never ended the heading line.
        if (first) printf("\n");
    }
    return 0;
}

// Names are tried before numbers, so a segment actually named "2" wins over SEGDEF index 2.
int Image(const omf::Module& m, const std::string& which, const std::string& out) {
    uint16_t segment = 0;
    for (size_t i = 0; i < m.segments.size(); ++i) {
        if (m.segments[i].name != which) continue;
        // One code segment per unit: a name can stand for several.
        if (segment != 0) {
            fprintf(stderr, "omfdump: segment %s is defined more than once: give its SEGDEF index\n",
                    which.c_str());
            return 1;
        }
        // SEGDEF indexes count from 1 (i = 0 gives 1), which leaves 0 free to mean "not found
        // yet".
        segment = static_cast<uint16_t>(i + 1);
    }
    if (segment == 0) {
        char* end;
        unsigned long n = strtoul(which.c_str(), &end, 10);
        // *end rejects trailing characters, as in "3x". The range check has to come before the
        // cast, which would otherwise cut 65537 down to 1.
        if (*end || n == 0 || n > m.segments.size()) {
            fprintf(stderr, "omfdump: no segment %s\n", which.c_str());
            return 1;
        }
        segment = static_cast<uint16_t>(n);
    }
    omf::SegmentImage image = omf::BuildSegmentImage(m, segment);
    std::ofstream o(out, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(image.bytes.data()),
            static_cast<std::streamsize>(image.bytes.size()));
    // Flushing here brings out write errors still hidden by buffering; a failed open also shows
    // up, since the stream stays in its failed state.
    if (!o.flush()) {
        fprintf(stderr, "omfdump: cannot write %s\n", out.c_str());
        return 1;
    }
    printf("segment %s length 0x%zx\n", m.segments[segment - 1].name.c_str(), image.bytes.size());
    for (const omf::SegmentFixup& f : image.fixups)
        printf("fixup 0x%x %s\n", f.offset, omf::DescribeFixup(m, f.fixup).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string image, out, file;
    if (argc == 2) {
        file = argv[1];
    } else if (argc == 4 && strncmp(argv[1], "--image=", 8) == 0) {
        image = argv[1] + 8;
        out = argv[2];
        file = argv[3];
    } else {
        fprintf(stderr, "usage: omfdump FILE.obj\n       omfdump --image=SEGMENT OUT FILE.obj\n");
        return 2;
    }
    try {
        omf::Module m = omf::ReadModuleFile(file);
        return image.empty() ? Dump(m) : Image(m, image, out);
    } catch (const omf::OmfError& e) {
        // Pushes out buffered listing lines first, so the message follows them when both streams
        // share a terminal.
        fflush(stdout);
        fprintf(stderr, "omfdump: %s\n", e.what());
        return 1;
    }
}
