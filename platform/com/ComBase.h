#pragma once
// The least of the component object model that Lumetta relies on: result
// codes, reference-counted interfaces, per-thread error information, and
// creating an object of a registered class from its server library.

#include <atomic>
#include <cstdint>
#include <string>

#include "Guid.h"
#include "WideString.h"
#include "comlayer_export.h"

using HRESULT = std::int32_t;

constexpr HRESULT MakeHResult(std::uint32_t bits) { return static_cast<HRESULT>(bits); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001);
constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002);
constexpr HRESULT E_POINTER = MakeHResult(0x80004003);
constexpr HRESULT E_FAIL = MakeHResult(0x80004005);
constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000E);
constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154);
constexpr HRESULT CO_E_DLLNOTFOUND = MakeHResult(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = MakeHResult(0x800401F9);
constexpr HRESULT SELFREG_E_CLASS = MakeHResult(0x80040201);

constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

// "0x8000FFFF" and a short English name when the code is one of ours.
COMLAYER_EXPORT std::string HResultText(HRESULT hr);

// Interfaces are abstract classes; clients call through the vtable. Objects
// count their references and delete themselves when the count reaches zero.
class IUnknown {
public:
    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};
constexpr IID IID_IUnknown = MakeGuid("{00000000-0000-0000-C000-000000000046}");

class IClassFactory : public IUnknown {
public:
    virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) = 0;
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};
constexpr IID IID_IClassFactory = MakeGuid("{00000001-0000-0000-C000-000000000046}");

// An object that fills the error information when its methods fail says so here.
class ISupportErrorInfo : public IUnknown {
public:
    virtual HRESULT InterfaceSupportsErrorInfo(const IID& iid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};
constexpr IID IID_ISupportErrorInfo = MakeGuid("{DF0B3D60-548F-101B-8E65-08002B2BD119}");

// Owning smart pointer for an interface: Release on destruction.
template <class I>
class TComPtr {
public:
    TComPtr() = default;
    TComPtr(const TComPtr& other) : m_p(other.m_p) { if (m_p) m_p->AddRef(); }
    TComPtr(TComPtr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    TComPtr& operator=(TComPtr other) noexcept { std::swap(m_p, other.m_p); return *this; }
    ~TComPtr() { if (m_p) m_p->Release(); }

    I* operator->() const { return m_p; }
    I& operator*() const { return *m_p; }
    I* Get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Releases what it holds and gives the address for an out parameter.
    void** Receive() { Reset(); return reinterpret_cast<void**>(&m_p); }
    void Reset() { if (m_p) m_p->Release(); m_p = nullptr; }

private:
    I* m_p = nullptr;
};

// What a failing method leaves for its caller on the calling thread.
struct TErrorInfo {
    GUID Interface;
    WideString Source;
    WideString Description;
    std::uint32_t HelpContext = 0;
    WideString HelpFile;
};

// Sets (replaces) the calling thread's error information.
COMLAYER_EXPORT void SetErrorInfo(const TErrorInfo& info);
// Takes the calling thread's error information and clears it; false when none.
COMLAYER_EXPORT bool GetErrorInfo(TErrorInfo& info);
COMLAYER_EXPORT void ClearErrorInfo();

// The text a client shows for a failed call: the error information's
// description when the server left one, else the code.
COMLAYER_EXPORT std::string ErrorMessage(HRESULT hr);

// The class list of a program folder: a registry store file whose
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 values name the folder's
// server libraries relative to the folder. The build and the installation
// write it (regsvr --class-list).
inline constexpr const char* ClassListFileName = "classes.reg";

// Looks the class up in HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, first
// in the class list of the running program's folder, then in the user's
// registry store (a class list that cannot be parsed counts as absent); loads
// that library once per process, and asks its class factory for a new object
// with the interface iid. Every failure returns an error code and leaves
// *object null: REGDB_E_CLASSNOTREG (not registered), CO_E_DLLNOTFOUND (library
// missing or not loadable; for a library the class list names, the
// installation is damaged and the error information says so),
// CO_E_ERRORINDLL (no DllGetClassObject), or what the server returned. The
// reason is also left as error information.
COMLAYER_EXPORT HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** object);

// Unloads every library loaded by CoCreateInstance whose DllCanUnloadNow
// answers S_OK. Returns how many were unloaded.
COMLAYER_EXPORT int CoFreeUnusedLibraries();

// The four exports of a server library, with C linkage.
extern "C" {
using DllGetClassObjectFn = HRESULT (*)(const CLSID& clsid, const IID& iid, void** object);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
}
