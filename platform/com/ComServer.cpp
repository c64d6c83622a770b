/*
 * Writes and removes the registry entries of an in-process server's classes, and finds the path of
 * the library holding a given address. RegisterControlEntries first writes the class entries
 * through RegisterClassEntries, then adds the control's values under the same class key.
 * UnregisterClassEntries deletes the class, ProgID and type library keys. Every registry failure
 * goes through RegistryFailure, which leaves error information and returns SELFREG_E_CLASS.
 */
#include "ComServer.h"

#include <dlfcn.h>

#include <filesystem>

#include "Registry.h"

std::string ModulePathOf(const void* address)
{
    Dl_info info{};
    // dladdr returns 0 when the address lies in no loaded object, and dli_fname can still be null.
    if (dladdr(address, &info) == 0 || !info.dli_fname)
        return {};
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::canonical(info.dli_fname, ec);
    // canonical resolves symlinks and relative parts; if it fails, the name dladdr gave is
    // returned unchanged.
    return ec ? std::string(info.dli_fname) : path.string();
}

namespace {

HRESULT RegistryFailure(const TRegistry& registry, const std::string& what)
{
    // The source is DllRegisterServer for removals too; the registry's LastError text ends the
    // message.
    SetErrorInfo({IID_IUnknown, u"DllRegisterServer",
                  Utf8ToWide("Cannot write " + what + " to the registry. " + registry.LastError()), 0, {}});
    return SELFREG_E_CLASS;
}

bool WriteKey(TRegistry& registry, const std::string& path, const std::string& name, const std::string& value)
{
    // The value is written only when the key could be opened.
    return registry.OpenKey(path, true) && registry.WriteString(name, value);
}

} // namespace

HRESULT RegisterClassEntries(const TClassRegistration& entry, const std::string& libraryPath)
{
    TRegistry registry(THive::ClassesRoot);
    const std::string classKey = "CLSID\\" + GuidToString(entry.Class);
    // With the default version this is TypeLib\{guid}\1.0.
    const std::string libraryKey = "TypeLib\\" + GuidToString(entry.TypeLibrary) + "\\" + entry.TypeLibraryVersion;
    // The chain stops at the first failed write; keys written before it stay in the registry.
    const bool written = WriteKey(registry, classKey, "", entry.Description)
                         && WriteKey(registry, classKey + "\\InprocServer32", "", libraryPath)
                         && WriteKey(registry, classKey + "\\ProgID", "", entry.ProgID)
                         && WriteKey(registry, entry.ProgID, "", entry.Description)
                         && WriteKey(registry, entry.ProgID + "\\Clsid", "", GuidToString(entry.Class))
                         && WriteKey(registry, libraryKey, "", entry.TypeLibraryHelp)
                         && WriteKey(registry, libraryKey + "\\0\\linux", "", libraryPath);
    return written ? S_OK : RegistryFailure(registry, "the class " + entry.ProgID);
}

HRESULT RegisterControlEntries(const TClassRegistration& entry,
                               const TControlRegistration& control,
                               const std::string& libraryPath)
{
    const HRESULT hr = RegisterClassEntries(entry, libraryPath);
    if (Failed(hr))
        return hr;
    TRegistry registry(THive::ClassesRoot);
    const std::string classKey = "CLSID\\" + GuidToString(entry.Class);
    // MiscStatus is written in decimal, so 0x10000 becomes "65536"; ToolboxBitmap32 joins path and
    // id, e.g. /usr/lib/libx.so,3.
    const bool written =
        WriteKey(registry, classKey + "\\InprocServer32", "ThreadingModel", control.ThreadingModel)
        && WriteKey(registry, classKey + "\\Control", "", "")
        && WriteKey(registry, classKey + "\\MiscStatus", "", "0")
        && WriteKey(registry, classKey + "\\MiscStatus\\1", "", std::to_string(control.MiscStatus))
        && WriteKey(registry, classKey + "\\ToolboxBitmap32", "",
                    libraryPath + "," + std::to_string(control.ToolboxBitmap));
    return written ? S_OK : RegistryFailure(registry, "the control " + entry.ProgID);
}

HRESULT UnregisterClassEntries(const TClassRegistration& entry)
{
    TRegistry registry(THive::ClassesRoot);
    // Keys that are already gone are not a failure: the goal is their absence.
    for (const std::string& key : {"CLSID\\" + GuidToString(entry.Class), entry.ProgID,
                                   "TypeLib\\" + GuidToString(entry.TypeLibrary)}) {
        // Checked first so a key already absent is skipped instead of reported as a failed delete;
        // the TypeLib key removed is the GUID key, not one version.
        if (registry.KeyExists(key) && !registry.DeleteKey(key))
            return RegistryFailure(registry, "the removal of " + key);
    }
    return S_OK;
}
