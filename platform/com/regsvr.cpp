// regsvr: registers (or with -u unregisters) server libraries by calling their
// DllRegisterServer (DllUnregisterServer). Given a folder, it handles the
// servers that folder holds, so an installed program folder can be registered
// in one go. With --class-list it writes a folder's class list instead.

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ComBase.h"
#include "FileUtils.h"
#include "Registry.h"
#include "SystemInfo.h"
#include "TextUtils.h"

namespace fs = std::filesystem;

namespace {

// The component servers of a program folder.
const char* const ServerLibraries[] = {"libpixelforge.so", "libtunewell.so", "libbatchery.so"};

void PrintUsage()
{
    std::printf("Usage: regsvr [-u] LIBRARY-OR-FOLDER...\n"
                "       regsvr --class-list FOLDER\n"
                "Registers the component servers in the registry store (%s).\n"
                "A folder stands for the servers it holds (%s, %s, %s).\n"
                "  -u             unregister instead\n"
                "  --class-list   write FOLDER/%s instead: the classes of the servers FOLDER\n"
                "                 holds, by names relative to FOLDER. The programs of FOLDER\n"
                "                 use it before the registry store, wherever FOLDER lies.\n",
                TRegistry::StoreFileName().c_str(), ServerLibraries[0], ServerLibraries[1], ServerLibraries[2],
                ClassListFileName);
}

bool Run(const fs::path& library, bool unregister, bool quiet = false)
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
        if (!ok)
            std::fprintf(stderr, "regsvr: %s of %s failed: %s\n", entry, path.c_str(), ErrorMessage(hr).c_str());
        else if (!quiet)
            std::printf("%s %s\n", unregister ? "Unregistered" : "Registered", path.c_str());
    }
    dlclose(handle);
    return ok;
}

// The server libraries a folder holds; complains when there is none.
std::vector<fs::path> ServersIn(const fs::path& folder)
{
    std::vector<fs::path> servers;
    std::error_code ec;
    for (const char* name : ServerLibraries)
        if (fs::exists(folder / name, ec))
            servers.push_back(folder / name);
    if (servers.empty())
        std::fprintf(stderr, "regsvr: %s holds no server library\n", folder.c_str());
    return servers;
}

// Reduces the store of registry to the class keys and names each library
// relative to folder. False, with a message, when a library lies outside it.
bool KeepRelativeClassEntries(TRegistry& registry, const fs::path& folder)
{
    if (!registry.OpenKey("", false))
        return false;
    for (const std::string& key : registry.GetKeyNames()) {
        if (!SameText(key, "CLSID") && !registry.DeleteKey("\\" + key))
            return false;
    }
    if (!registry.OpenKey("\\CLSID", false))
        return true; // no classes at all
    for (const std::string& clsid : registry.GetKeyNames()) {
        const std::string key = "\\CLSID\\" + clsid + "\\InprocServer32";
        if (!registry.OpenKey(key, false))
            continue;
        const TRegResult<std::string> path = registry.ReadString("");
        if (!path.Ok())
            continue;
        const fs::path relative = fs::path(path.Value).lexically_relative(folder);
        if (relative.empty() || *relative.begin() == "..") {
            std::fprintf(stderr, "regsvr: the class %s is served from %s, outside %s\n", clsid.c_str(),
                         path.Value.c_str(), folder.c_str());
            return false;
        }
        if (!registry.WriteString("", relative.string()))
            return false;
        // A control's tool-box picture names its library too ("path,index").
        if (registry.OpenKey("\\CLSID\\" + clsid + "\\ToolboxBitmap32", false)) {
            const TRegResult<std::string> bitmap = registry.ReadString("");
            const std::string prefix = path.Value + ",";
            if (bitmap.Ok() && bitmap.Value.compare(0, prefix.size(), prefix) == 0
                && !registry.WriteString("", relative.string() + bitmap.Value.substr(path.Value.size())))
                return false;
        }
    }
    return true;
}

// Writes folder's class list. The servers register themselves into a scratch
// store, which is then reduced to their classes with relative names: one
// source for what a server registers, wherever it is written.
bool WriteClassList(const fs::path& target)
{
    std::error_code ec;
    const fs::path folder = fs::canonical(target, ec);
    if (ec || !fs::is_directory(folder, ec)) {
        std::fprintf(stderr, "regsvr: %s is not a folder\n", target.c_str());
        return false;
    }
    const std::vector<fs::path> servers = ServersIn(folder);
    if (servers.empty())
        return false;
    const TScratchFile scratchFile(TempFolder(), "reg");
    const fs::path& scratch = scratchFile.Path();
    if (scratch.empty()) {
        std::fprintf(stderr, "regsvr: cannot create a scratch file in %s\n", TempFolder().c_str());
        return false;
    }
    // Every registry object made from here on, the servers' too, uses the scratch store.
    ::setenv("LUMETTA_REGISTRY", scratch.c_str(), 1);
    bool ok = true;
    for (const fs::path& server : servers)
        ok = Run(server, false, true) && ok;
    TRegistry registry(THive::ClassesRoot);
    if (ok && !KeepRelativeClassEntries(registry, folder)) {
        if (!registry.LastError().empty())
            std::fprintf(stderr, "regsvr: %s\n", registry.LastError().c_str());
        ok = false;
    }
    const fs::path list = folder / ClassListFileName;
    if (ok) {
        try {
            WriteFileAtomically(list, ReadFileText(scratch));
            std::printf("Wrote %s\n", list.c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "regsvr: %s\n", e.what());
            ok = false;
        }
    }
    fs::remove(scratch.string() + ".lock", ec);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    bool unregister = false;
    bool classList = false;
    std::vector<fs::path> targets;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--class-list") == 0) {
            classList = true;
        } else if (std::strcmp(argv[i], "-u") == 0) {
            unregister = true;
        } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            PrintUsage();
            return 0;
        } else {
            targets.emplace_back(argv[i]);
        }
    }
    if (targets.empty() || (classList && (unregister || targets.size() != 1))) {
        PrintUsage();
        return 2;
    }
    if (classList)
        return WriteClassList(targets.front()) ? 0 : 1;
    bool ok = true;
    for (const fs::path& target : targets) {
        std::error_code ec;
        if (fs::is_directory(target, ec)) {
            const std::vector<fs::path> servers = ServersIn(target);
            ok = !servers.empty() && ok;
            for (const fs::path& server : servers)
                ok = Run(server, unregister) && ok;
        } else {
            ok = Run(target, unregister) && ok;
        }
    }
    return ok ? 0 : 1;
}
