#pragma once
// Where ApplyVignette finds its mask. ApplyVignette (uImageProcessingFunctions.h)
// loads "vignette.dll" with the program folder searched first; this entry lets
// tests and benchmarks name the module and the folder searched first.

#include <filesystem>
#include <string>

#include "TBitmap.h"

// ApplyVignette with moduleName looked up in folder first, then through the
// dynamic loader's search. Same checks, messages and result.
void ApplyVignetteFromModule(TBitmap& picture, int level, const std::filesystem::path& folder,
                             const std::string& moduleName);
