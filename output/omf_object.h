// The object file's image.  The module is built in memory as a chain of
// 8 KB nodes and written to disk once, at the end, so records written
// earlier can be read back and patched (a segment's length, a label placed
// later) with their checksums kept right.  Also the mark that deletes the
// file instead of keeping it.
#pragma once

#include <cstdint>

// Creates the object file the front end names; false (nothing reported)
// when it cannot be created or its name is longer than the 143 characters
// kept.  The caller reports the failure.
bool OmfOpenObjectFile();
// Starts a new module image: position 0, no deletion mark.
void OmfResetObjectFile();
// Marks the object file being written for deletion.
void OmfMarkObjectForDeletion();
// Marks the object file to be deleted instead of kept (an aborted module).
void OmfDiscardObjectFile();
bool OmfObjectMarkedForDeletion();

// Appends one record {type, length = n + 1, data, checksum}; answers n + 4.
uint32_t OmfWriteRecord(uint8_t type, const void* data, uint32_t n);
// The position at which the next record starts.
uint32_t OmfTellObjectFile();
// Overwrites n data bytes at `offset` of the record at `record_position`,
// keeping its checksum right.
void OmfPatchRecord(uint32_t record_position, uint32_t offset, const void* bytes, uint32_t n);
void OmfReadRecordBytes(uint32_t record_position, uint32_t offset, void* out, uint32_t n);
// Writes the image out once and closes the file; deletes it when marked.
// A failed write deletes the file and is the fatal "Error writing object
// file".  Nothing happens while no file is open.
void OmfCloseObjectFile();
