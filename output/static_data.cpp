// Static data into the current segment, and the names that front-end
// symbols bear in the object file.
#include <cstring>
#include <string>

#include "cg/host.h"
#include "cg/memory.h"
#include "output/omf_writer.h"

namespace {
// Running out of memory in the middle of an object record is fatal: the
// recovery would flush, and flushing writes records.
struct DataEmission {
  DataEmission() {
    RaiseNoRecovery();
    OmfPrepareEmission(1);
  }
  ~DataEmission() { LowerNoRecovery(); }
};

constexpr const char* kNamePrefixes[] = {"", ".PREFIX_DATA.", "__imp_", "__rw_"};
}  // namespace

void AlignData(uint32_t alignment) {
  if (alignment <= 1) return;
  uint32_t r = OmfGetLocation() % alignment;
  if (r == 0) return;
  if (OmfIsBssSegment(OmfGetCurrentSegment())) {
    DataEmission emission;
    OmfAdvanceLocation(alignment - r);
  } else {
    EmitDataRepeatedByte(alignment - r, 0);
  }
}

void EmitDataBytes(uint32_t count, const void* bytes) {
  if (count == 0) return;
  DataEmission emission;
  OmfEmitBytes(count, bytes);
}

void EmitDataRepeatedByte(uint32_t count, uint8_t byte) {
  if (count == 0) return;
  DataEmission emission;
  OmfEmitRepeatedByte(byte, count);
}

void BuildObjectSymbolName(SymbolRef symbol, ObjectNameSink callback, void* argument,
                           int variant) {
  const char* pattern = nullptr;
  const char* name = HostExternalName(symbol, &pattern);
  if (name == nullptr) name = "";
  if (pattern == nullptr) pattern = "*";
  std::string result = variant >= 1 && variant <= 3 ? kNamePrefixes[variant] : "";
  for (const char* p = pattern; *p != 0; ++p) {
    switch (*p) {
      case '*':
        result += name;
        break;
      case '!':
        for (const char* c = name; *c != 0; ++c) result += (*c >= 'A' && *c <= 'Z') ? char(*c + 32) : *c;
        break;
      case '^':
        for (const char* c = name; *c != 0; ++c) result += (*c >= 'a' && *c <= 'z') ? char(*c - 32) : *c;
        break;
      case '\\':
        // A backslash that ends the pattern stands for itself.
        if (p[1] != 0) ++p;
        result += *p;
        break;
      default:
        result += *p;
    }
  }
  callback(result.c_str(), argument);
}
