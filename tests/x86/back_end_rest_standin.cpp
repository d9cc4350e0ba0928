// Stand-ins for what the core library calls in parts the back end's tests
// do not build: the object-code queue's label services, and the object
// writer's segment, label-reference and deletion services.  Each goes when its issue lands.
#include "cg/labels.h"
#include "cg/names.h"
#include "cg/x86/core_services.h"
#include "cg/x86/back_end.h"
#include "output/omf_object.h"
#include "output/omf_services.h"

// A label's patch list; the stand-in writer keeps none.
struct LabelRefList {
    int unused;
};

namespace {
LabelRefList ref_list;
}

void QueueLabelDone(LabelHandle*) {}
void QueueAllLabelsDone() {}
LabelHandle* ReleaseLabel(LabelHandle* label) {
    return label;
}
SegmentId OmfGetConstSegment() {
    return 2;
}
LabelRefList* OmfNewLabelRefList() {
    return &ref_list;
}
void OmfFreeLabelRefList(LabelRefList*) {}
void OmfMarkObjectForDeletion() {}
// One near data segment: a new label per constant, its bytes kept nowhere.
OperandName* PlaceConstantInMemory(const void*, TypeClass type_class) {
    LabelHandle* label = MakeSymbolLabel(0);
    return MakeMemName(reinterpret_cast<uintptr_t>(label), 0, 1, type_class);
}
