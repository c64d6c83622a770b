#pragma once
// lumetta-cli enhance IN OUT [options]

#include <string>
#include <vector>

int EnhanceCommand(const std::vector<std::string>& arguments);
extern const char EnhanceHelp[];
