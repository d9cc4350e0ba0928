// The object file's life: its name and the mark that deletes it instead of
// keeping it when the writer closes it.
#pragma once

// Marks the object file being written for deletion; cleared when the writer
// resets for a new object file.
void OmfMarkObjectForDeletion();
// Marks the object file to be deleted instead of kept.
void OmfDiscardObjectFile();
bool OmfObjectMarkedForDeletion();
// Resets the writer for a new object file.
void OmfResetObject();
