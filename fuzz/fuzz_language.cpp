// A language file from a stranger: its header and its table. The file lives
// in a folder of its own (in memory where the system has one).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "uLocalization.h"

namespace fs = std::filesystem;

namespace {

fs::path Folder()
{
    static const fs::path folder = [] {
        const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path path = base / ("lumetta-fuzz-language-" + std::to_string(::getpid()));
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path file = Folder() / "Fuzz.lng";
    if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    TLocale locale(Folder());
    for (std::size_t i = 1; i < locale.Languages().size(); ++i) {
        try {
            locale.SetLanguage(locale.Languages()[i].Name);
        } catch (const std::runtime_error&) {
        }
        locale.Translate("Completed");
        locale.Translate("  Open...  ");
        locale.Translate("");
        locale.Translate("...");
    }
    locale.SetLanguage("english");
    locale.Translate("Completed");
    return 0;
}
