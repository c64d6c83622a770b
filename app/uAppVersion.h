#pragma once
// The version the build stamps into the program.

#include <string>

// The project version exactly as stamped at build, e.g. "0.1.0".
std::string StampedVersion();
