// The back-end and writer stand-ins.  Each entry does the least the core
// relies on and records itself.
#include "tests/cg/back_end_standin.h"

#include <cstdio>

#include "cg/labels.h"
#include "cg/x86/back_end.h"
#include "output/omf_services.h"

struct LabelRefList {
  int unused;
};

namespace {
std::vector<std::string> trace;
LabelRefList ref_list;
}  // namespace

namespace standin {
const std::vector<std::string>& Trace() { return trace; }
void ClearTrace() { trace.clear(); }
void Record(const std::string& line) { trace.push_back(line); }
}  // namespace standin

void QueueLabelDone(LabelHandle* label) { standin::Record("label done L" + std::to_string(label->id)); }
SegmentId OmfGetConstSegment() { return 2; }
LabelRefList* OmfNewLabelRefList() { return &ref_list; }
