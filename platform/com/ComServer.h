#pragma once
// What a server library needs to offer its classes: reference-counted objects,
// a class factory, the count that tells DllCanUnloadNow whether the library is
// still in use, registration entries, and the boundary that turns exceptions
// into error codes with error information.

#include <atomic>
#include <exception>
#include <new>
#include <string>

#include "ComBase.h"

// Counts everything that still needs this library's code: live objects,
// class-factory locks, and work still running (a worker thread). Each server
// library gets its own counter, because the symbol is not exported.
inline std::atomic<long> g_serverModuleLocks{0};

inline void ServerLock() { g_serverModuleLocks.fetch_add(1, std::memory_order_relaxed); }
inline void ServerUnlock() { g_serverModuleLocks.fetch_sub(1, std::memory_order_acq_rel); }
inline HRESULT ServerCanUnloadNow() { return g_serverModuleLocks.load(std::memory_order_acquire) == 0 ? S_OK : S_FALSE; }

// Holds the server library in memory for as long as it lives.
class TServerLockGuard {
public:
    TServerLockGuard() { ServerLock(); }
    TServerLockGuard(const TServerLockGuard&) { ServerLock(); }
    TServerLockGuard& operator=(const TServerLockGuard&) = default;
    ~TServerLockGuard() { ServerUnlock(); }
};

// Reference counting and QueryInterface for an object implementing the given
// interfaces; an object starts with one reference, held by its creator.
template <class... Interfaces>
class TComObject : public Interfaces... {
public:
    TComObject() = default;
    TComObject(const TComObject&) = delete;
    TComObject& operator=(const TComObject&) = delete;

    HRESULT QueryInterface(const IID& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = FindInterface(iid);
        if (!*object)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() override { return m_references.fetch_add(1, std::memory_order_relaxed) + 1; }
    std::uint32_t Release() override
    {
        const std::uint32_t left = m_references.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            FinalRelease();
        return left;
    }

protected:
    virtual ~TComObject() = default;
    // Runs when the last reference is gone. An object that may not be deleted
    // at once (a widget inside one of its own events) defers it.
    virtual void FinalRelease() { delete this; }
    // The interface pointer for iid, or null. IID_IUnknown is answered by the
    // first interface.
    virtual void* FindInterface(const IID& iid) = 0;

private:
    std::atomic<std::uint32_t> m_references{1};
    TServerLockGuard m_serverLock;
};

// What every class factory shares: the server lock and the one interface.
// Derived factories add CreateInstance.
class TClassFactoryBase : public TComObject<IClassFactory> {
public:
    HRESULT LockServer(bool lock) override
    {
        lock ? ServerLock() : ServerUnlock();
        return S_OK;
    }

protected:
    void* FindInterface(const IID& iid) override
    {
        if (iid == IID_IUnknown || iid == IID_IClassFactory)
            return static_cast<IClassFactory*>(this);
        return nullptr;
    }
};

// Creates a new T for every request. T must be a TComObject.
template <class T>
class TClassFactory final : public TClassFactoryBase {
public:
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        T* instance = new (std::nothrow) T();
        if (!instance)
            return E_OUTOFMEMORY;
        const HRESULT hr = instance->QueryInterface(iid, object);
        instance->Release();
        return hr;
    }
};

// The body of DllGetClassObject for a library that serves one class: a new
// Factory (a TComObject class factory) for served, asked for iid.
template <class Factory>
HRESULT GetClassObjectOf(const CLSID& served, const CLSID& clsid, const IID& iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (clsid != served)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) Factory();
    if (!factory)
        return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
}

// Runs a method body. Any exception becomes E_UNEXPECTED with error
// information (interface, source, the exception's message, help context 0),
// the way a failing automation method reports to its caller.
template <class Body>
HRESULT ComBoundary(const IID& iid, const char16_t* source, Body&& body)
{
    auto fail = [&](const std::string& message) {
        SetErrorInfo({iid, source, Utf8ToWide(message), 0, {}});
        return E_UNEXPECTED;
    };
    try {
        body();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return fail("Out of memory.");
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("Unknown failure.");
    }
}

// The registry entries of one creatable class of an in-process server.
struct TClassRegistration {
    CLSID Class;
    std::string Description; // default value of the class key and of the ProgID key
    std::string ProgID;      // e.g. "Pixelforge.ImageCleaner"
    GUID TypeLibrary;        // registered with the library's path
    std::string TypeLibraryHelp; // e.g. "Pixelforge Library"
    std::string TypeLibraryVersion = "1.0";
};

// What the registry says of a control class besides its class entries. Nothing
// on this platform reads these; they are written so the entries say what the
// class is.
struct TControlRegistration {
    std::string ThreadingModel;   // "Apartment": called on its creator's thread only
    std::uint32_t MiscStatus = 0; // e.g. 0x10000 (OLEMISC_SIMPLEFRAME)
    int ToolboxBitmap = 0;        // resource id of the toolbox picture
};

// Full path of the shared library that holds the given address (use the
// address of a function of the library itself).
COMLAYER_EXPORT std::string ModulePathOf(const void* address);

// Writes or removes the class key (description, InprocServer32 = libraryPath,
// ProgID), the ProgID key and the type library key. No ThreadingModel value:
// objects live on their creator's thread. Returns S_OK, or SELFREG_E_CLASS with
// error information when the registry cannot be written.
COMLAYER_EXPORT HRESULT RegisterClassEntries(const TClassRegistration& entry, const std::string& libraryPath);
COMLAYER_EXPORT HRESULT UnregisterClassEntries(const TClassRegistration& entry);
// The class entries and a control's: the threading model, the "Control" key,
// MiscStatus and ToolboxBitmap32. UnregisterClassEntries removes them all.
COMLAYER_EXPORT HRESULT RegisterControlEntries(const TClassRegistration& entry,
                                               const TControlRegistration& control,
                                               const std::string& libraryPath);

// Marks the four exports of a server library (C linkage, visible).
#define COM_SERVER_EXPORT extern "C" __attribute__((visibility("default")))
