// The object file's deletion mark and reset.  Programs that write no object
// yet link this alone; the image writer (omf_image.cpp) shares its state.
#include "output/omf_object.h"

#include "output/omf_object_state.h"

ObjectFileState object_file;

void OmfResetObjectFile() {
    object_file.end = 0;
    object_file.seek_pending = false;
    object_file.delete_on_close = false;
}

void OmfMarkObjectForDeletion() {
    object_file.delete_on_close = true;
}
void OmfDiscardObjectFile() {
    OmfMarkObjectForDeletion();
}
bool OmfObjectMarkedForDeletion() {
    return object_file.delete_on_close;
}
