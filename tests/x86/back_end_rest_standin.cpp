// Stand-ins for what the core library calls in parts the back end's tests
// do not build: the object-code queue's label service and the object
// writer's segment and label-reference services.  They go when the
// code-to-object issue lands.
#include "cg/labels.h"
#include "cg/x86/back_end.h"
#include "output/omf_services.h"

// A label's patch list; the stand-in writer keeps none.
struct LabelRefList {
    int unused;
};

namespace {
LabelRefList ref_list;
}

void QueueLabelDone(LabelHandle*) {}
SegmentId OmfGetConstSegment() {
    return 2;
}
LabelRefList* OmfNewLabelRefList() {
    return &ref_list;
}
