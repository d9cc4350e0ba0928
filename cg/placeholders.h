// Until the tree translator and the routine driver land, the entries that
// translate trees or drive routines record their call (with the tree's
// dump) here and free the tree; the test tool prints the record.
#pragma once

#include <string>

using GenRecorder = void (*)(const std::string& text);
void SetGenRecorder(GenRecorder recorder);
void RecordGen(const std::string& text);
