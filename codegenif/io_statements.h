// The NAMELIST groups' data that the run-time library reads, placed with
// the unit's constants; the I/O handlers pass it to "SetNml".
#pragma once

// At the current location: one labelled block per group of the unit.
void NamelistData();
// After the replay: the groups' back handles go.
void ReleaseNamelistData();
