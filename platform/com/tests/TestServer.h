#pragma once
// A tiny server used to test the component layer from the client side.

#include "ComBase.h"

constexpr CLSID CLSID_TestCounter = MakeGuid("{5B6E8F10-2C3D-4E5F-8A9B-0C1D2E3F4A5B}");
constexpr IID IID_ITestCounter = MakeGuid("{5B6E8F11-2C3D-4E5F-8A9B-0C1D2E3F4A5B}");
constexpr GUID LIBID_TestServer = MakeGuid("{5B6E8F12-2C3D-4E5F-8A9B-0C1D2E3F4A5B}");

class ITestCounter : public IUnknown {
public:
    virtual HRESULT Add(std::int32_t amount) = 0;
    virtual HRESULT Total(std::int32_t* total) = 0;
    // Fails with the given message as error information.
    virtual HRESULT Fail(const WideString& message) = 0;

protected:
    ~ITestCounter() = default;
};
