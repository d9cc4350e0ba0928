// The object file's deletion mark.  The writer itself comes with the code
// generator; the front end's fatal-error path already marks the file so that
// no partial object survives.
#include "output/omf_object.h"

namespace {
bool delete_object = false;
}

void OmfMarkObjectForDeletion() { delete_object = true; }
void OmfDiscardObjectFile() { delete_object = true; }
bool OmfObjectMarkedForDeletion() { return delete_object; }
void OmfResetObject() { delete_object = false; }
