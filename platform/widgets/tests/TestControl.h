#pragma once
// A control server for the tests of the control plumbing: a widget with one
// button; a click is reported to the sink with the number of clicks so far.

#include <cstdint>

#include "ComControl.h"

class ITestControl : public IUnknown {
public:
    virtual HRESULT Get_Clicks(std::int32_t* Value) = 0;
    virtual HRESULT Fail(const WideString& Message) = 0;

protected:
    ~ITestControl() = default;
};

class ITestControlEvents : public IUnknown {
public:
    virtual HRESULT OnClicked(std::int32_t Clicks) = 0;

protected:
    ~ITestControlEvents() = default;
};

inline constexpr IID IID_ITestControl = MakeGuid("{0D5B7C3A-1E2F-4A6B-8C9D-7E6F5A4B3C2D}");
inline constexpr IID IID_ITestControlEvents = MakeGuid("{1E6C8D4B-2F3A-4B7C-9DAE-8F7A6B5C4D3E}");
inline constexpr CLSID CLSID_TestControl = MakeGuid("{2F7D9E5C-3A4B-4C8D-AEBF-9A8B7C6D5E4F}");
// The class the server refuses to create: its widget cannot be built.
inline constexpr CLSID CLSID_BrokenControl = MakeGuid("{3A8EAF6D-4B5C-4D9E-BFC0-AB9C8D7E6F50}");
