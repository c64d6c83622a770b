#pragma once
// lumetta-cli info FILE: the camera data of a picture.

#include <string>
#include <vector>

int InfoCommand(const std::vector<std::string>& arguments);
extern const char InfoHelp[];
