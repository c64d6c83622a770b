/*
 * Implements result-code text, per-thread error information, and creation of objects from
 * registered server libraries. CoCreateInstance clears the thread's error information and asks
 * FindServer for a library path: the program folder's class list first, then the user's store. It
 * loads that library once into a process-wide map guarded by one mutex, then calls its
 * DllGetClassObject and the returned factory's CreateInstance. Each failure leaves error
 * information explaining the returned code. CoFreeUnusedLibraries walks the same map under the
 * same mutex and unloads the libraries whose DllCanUnloadNow answers S_OK.
 */
#include "ComBase.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>

#include "Registry.h"
#include "SystemInfo.h"

namespace fs = std::filesystem;

std::string GuidToString(const GUID& guid)
{
    // Holds 38 characters plus the terminator: two braces, 32 hex digits and four hyphens.
    char text[39];
    // Data4's eight bytes print as two, then six, giving the 8-4-4-4-12 grouping in upper case.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1,
                  guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                  guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

std::string HResultText(HRESULT hr)
{
    struct Name {
        HRESULT code;
        const char* text;
    };
    // Searched in order; a code not listed here yields only its hex form, e.g. 2 gives
    // "0x00000002".
    static constexpr Name names[] = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {E_NOTIMPL, "E_NOTIMPL: not implemented"},
        {E_NOINTERFACE, "E_NOINTERFACE: interface not supported"},
        {E_POINTER, "E_POINTER: invalid pointer"},
        {E_FAIL, "E_FAIL: unspecified error"},
        {E_UNEXPECTED, "E_UNEXPECTED: catastrophic failure"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY: out of memory"},
        {E_INVALIDARG, "E_INVALIDARG: invalid argument"},
        {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION: class does not support aggregation"},
        {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE: class not available"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG: class not registered"},
        {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND: server library not found"},
        {CO_E_ERRORINDLL, "CO_E_ERRORINDLL: error in the server library"},
        {SELFREG_E_CLASS, "SELFREG_E_CLASS: class registration failed"},
    };
    char code[16];
    // Cast to unsigned so a failure code prints as eight hex digits without a sign, e.g. E_FAIL as
    // 0x80004005.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    for (const Name& n : names)
        if (n.code == hr)
            return std::string(code) + " " + n.text;
    return code;
}

// ---------------------------------------------------------------- error information

namespace {

// Set tells "no information" apart from information whose fields are all empty.
struct TThreadError {
    bool Set = false;
    TErrorInfo Info;
};

// One per thread, so a failure on one thread never shows up in another thread's GetErrorInfo.
thread_local TThreadError t_error;

} // namespace

void SetErrorInfo(const TErrorInfo& info)
{
    t_error.Set = true;
    t_error.Info = info;
}

bool GetErrorInfo(TErrorInfo& info)
{
    if (!t_error.Set)
        return false;
    // Moved out and the slot reset, so a second call without a new SetErrorInfo returns false.
    info = std::move(t_error.Info);
    t_error = {};
    return true;
}

void ClearErrorInfo()
{
    t_error = {};
}

std::string ErrorMessage(HRESULT hr)
{
    TErrorInfo info;
    // Consumes the thread's information even when its description is empty; in that case the
    // code's text is used.
    if (GetErrorInfo(info) && !info.Description.empty())
        return WideToUtf8(info.Description);
    return HResultText(hr);
}

// ---------------------------------------------------------------- loading servers

namespace {

struct TServerLibrary {
    void* Handle = nullptr;
    DllGetClassObjectFn GetClassObject = nullptr;
    DllCanUnloadNowFn CanUnloadNow = nullptr;
};

// Libraries loaded by CoCreateInstance, by path. Each is loaded once per process.
std::mutex g_librariesLock;
// A function-local static, built on first use. CoCreateInstance adds entries and
// CoFreeUnusedLibraries removes them, both while holding g_librariesLock.
std::map<std::string, TServerLibrary>& Libraries()
{
    static std::map<std::string, TServerLibrary> libraries;
    return libraries;
}

HRESULT Fail(HRESULT hr, const std::string& message)
{
    // The interface is IID_IUnknown because no particular interface of an object failed.
    SetErrorInfo({IID_IUnknown, u"CoCreateInstance", Utf8ToWide(message), 0, {}});
    return hr;
}

// Path of the server library the registry names for the class, or empty. A
// store that cannot be read names none.
std::string ServerIn(TRegistry& registry, const CLSID& clsid)
{
    // A missing key and an unreadable store both give an empty path, which the caller treats as
    // not registered.
    if (!registry.OpenKeyReadOnly("CLSID\\" + GuidToString(clsid) + "\\InprocServer32"))
        return {};
    // The empty name reads the key's default value, where the library path is kept.
    TRegResult<std::string> path = registry.ReadString("");
    return path.Ok() ? path.Value : std::string();
}

struct TServerPath {
    std::string Library;   // empty when the class is not registered
    std::string ClassList; // the program folder's class list when it named the library
};

// The running program's folder lists the servers of its own classes first, so
// that a copied or installed folder uses its own libraries, whatever the
// user's store names; the user's store serves hosts outside such a folder.
TServerPath FindServer(const CLSID& clsid)
{
    const fs::path folder = ProgramFolder();
    if (!folder.empty()) {
        const fs::path list = folder / ClassListFileName;
        std::error_code error;
        // The error_code overload turns a filesystem failure into false, so an inaccessible list
        // counts as absent instead of throwing.
        if (fs::is_regular_file(list, error)) {
            TRegistry classes(THive::ClassesRoot, list.string());
            const std::string name = ServerIn(classes, clsid);
            if (!name.empty())
                return {(folder / name).lexically_normal().string(), list.string()};
        }
    }
    // Reached when there is no folder or no list, or when the list does not name the class.
    TRegistry user(THive::ClassesRoot);
    return {ServerIn(user, clsid), {}};
}

} // namespace

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Cleared first so that information left by an earlier call is not taken for this call's
    // reason.
    ClearErrorInfo();

    const TServerPath server = FindServer(clsid);
    const std::string& path = server.Library;
    if (path.empty())
        return Fail(REGDB_E_CLASSNOTREG, "Class " + GuidToString(clsid) + " is not registered.");

    DllGetClassObjectFn getClassObject = nullptr;
    {
        // Held across lookup, dlopen and insert so two threads creating the same class do not both
        // load and record the library.
        std::lock_guard<std::mutex> lock(g_librariesLock);
        auto found = Libraries().find(path);
        if (found == Libraries().end()) {
            // RTLD_NOW resolves every symbol at load, so unresolved dependencies fail here with a
            // dlerror reason; RTLD_LOCAL keeps the library's symbols from resolving later loads.
            void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                const char* reason = dlerror();
                const std::string why = reason ? reason : "unknown reason";
                if (!server.ClassList.empty())
                    return Fail(CO_E_DLLNOTFOUND, "The installation is damaged: the server library \"" + path
                                                      + "\" named in \"" + server.ClassList
                                                      + "\" cannot be loaded: " + why + ".");
                return Fail(CO_E_DLLNOTFOUND, "Cannot load the server library \"" + path + "\": " + why + ".");
            }
            TServerLibrary library;
            library.Handle = handle;
            library.GetClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
            library.CanUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
            // A library without the export is closed and not recorded, so a later call tries
            // again. A missing DllCanUnloadNow is allowed; such a library stays loaded.
            if (!library.GetClassObject) {
                dlclose(handle);
                return Fail(CO_E_ERRORINDLL, "The library \"" + path + "\" is not a server: it has no DllGetClassObject.");
            }
            found = Libraries().emplace(path, library).first;
        }
        // Copied out so the server calls below run without holding the lock.
        getClassObject = found->second.GetClassObject;
    }

    TComPtr<IClassFactory> factory;
    HRESULT hr = getClassObject(clsid, IID_IClassFactory, factory.Receive());
    if (Failed(hr))
        return Fail(hr, "The library \"" + path + "\" does not provide class " + GuidToString(clsid) + ".");
    hr = factory->CreateInstance(outer, iid, object);
    if (Failed(hr)) {
        *object = nullptr;
        TErrorInfo info;
        // Takes the server's own report; if there was one it is set again, because taking it
        // cleared it, so the caller sees the server's message instead of a generic one.
        if (!GetErrorInfo(info))
            return Fail(hr, "The class " + GuidToString(clsid) + " could not create an object: " + HResultText(hr) + ".");
        SetErrorInfo(info);
    }
    return hr;
}

int CoFreeUnusedLibraries()
{
    std::lock_guard<std::mutex> lock(g_librariesLock);
    int unloaded = 0;
    // erase returns the next iterator, so the loop advances by hand only when nothing was removed.
    for (auto it = Libraries().begin(); it != Libraries().end();) {
        // A library without DllCanUnloadNow is never unloaded; S_FALSE or any other answer keeps
        // it.
        if (it->second.CanUnloadNow && it->second.CanUnloadNow() == S_OK) {
            dlclose(it->second.Handle);
            it = Libraries().erase(it);
            ++unloaded;
        } else {
            ++it;
        }
    }
    return unloaded;
}
