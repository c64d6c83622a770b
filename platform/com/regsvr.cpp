// regsvr: registers (or with -u unregisters) server libraries by calling their
// DllRegisterServer (DllUnregisterServer). Given a folder, it handles the
// servers that folder holds, so an installed program folder can be registered
// in one go.

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ComBase.h"
#include "Registry.h"

namespace fs = std::filesystem;

namespace {

// The component servers of a program folder.
const char* const ServerLibraries[] = {"libpixelforge.so", "libtunewell.so", "libbatchery.so"};

void PrintUsage()
{
    std::printf("Usage: regsvr [-u] LIBRARY-OR-FOLDER...\n"
                "Registers the component servers in the registry store (%s).\n"
                "A folder stands for the servers it holds (%s, %s, %s).\n"
                "  -u   unregister instead\n",
                TRegistry::StoreFileName().c_str(), ServerLibraries[0], ServerLibraries[1], ServerLibraries[2]);
}

bool Run(const fs::path& library, bool unregister)
{
    std::error_code ec;
    const fs::path path = fs::absolute(library, ec);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "regsvr: cannot load %s: %s\n", path.c_str(), dlerror());
        return false;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto function = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, entry));
    bool ok = false;
    if (!function) {
        std::fprintf(stderr, "regsvr: %s is not a server: it has no %s\n", path.c_str(), entry);
    } else {
        const HRESULT hr = function();
        ok = Succeeded(hr);
        if (ok)
            std::printf("%s %s\n", unregister ? "Unregistered" : "Registered", path.c_str());
        else
            std::fprintf(stderr, "regsvr: %s of %s failed: %s\n", entry, path.c_str(), ErrorMessage(hr).c_str());
    }
    dlclose(handle);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    bool unregister = false;
    std::vector<fs::path> targets;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0) {
            unregister = true;
        } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            PrintUsage();
            return 0;
        } else {
            targets.emplace_back(argv[i]);
        }
    }
    if (targets.empty()) {
        PrintUsage();
        return 2;
    }
    bool ok = true;
    for (const fs::path& target : targets) {
        std::error_code ec;
        if (fs::is_directory(target, ec)) {
            bool any = false;
            for (const char* name : ServerLibraries) {
                if (fs::exists(target / name, ec)) {
                    any = true;
                    ok = Run(target / name, unregister) && ok;
                }
            }
            if (!any) {
                std::fprintf(stderr, "regsvr: %s holds no server library\n", target.c_str());
                ok = false;
            }
        } else {
            ok = Run(target, unregister) && ok;
        }
    }
    return ok ? 0 : 1;
}
