// Code records: staging, escapes and the writing of every record class
// through the real object writer, read back by the OMF reader.
#include "tests/x86/encoder_fixture.h"
