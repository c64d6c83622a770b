#pragma once
// What the build stamps into the program: its version and the product's web
// site (a build setting, so that distributors point it at their own).

#include <string>

// The project version exactly as stamped at build ("0.1.0"); the translation
// of "Unknown" when the build stamped none.
std::string GetFileVersionText();

// The product's web site address, without a trailing "/".
std::string WebsiteAddress();
