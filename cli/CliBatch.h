#pragma once
// lumetta-cli batch FILE... [options]

#include <string>
#include <vector>

int BatchCommand(const std::vector<std::string>& arguments);
extern const char BatchHelp[];
