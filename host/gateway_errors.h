// Errors and warnings of the gateways.  Every one carries the identifier
// "<command>:<what>" and a message that names the argument, what it must be and what
// was given.
#pragma once

#include <string>

#include "mex.h"

// Ends the command through the host's error call; the host does not return.
[[noreturn]] void raise_error(const char* command, const char* what, const char* format, ...);

// A warning through the host; the user can turn it off with the host's
// `warning off <command>:<what>`.
void warn(const char* command, const char* what, const char* format, ...);

// What an argument is, as messages show it, every dimension included: "a 3x4 single
// array", "a 3x40x2 double array", "a 1x1 struct".
std::string described(const mxArray* array);
