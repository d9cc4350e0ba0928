// The order of a whole run of pem386, from its arguments to its status.
#pragma once

// Runs the driver; returns the exit status (0 or 1).
int RunDriver(int argc, char** argv);
