/*
 * Implements a counter object and the library entry points that hand out its class factory and
 * register or unregister its class. DllGetClassObject accepts only CLSID_TestCounter, makes a
 * TClassFactory for TTestCounter and asks it for the requested interface. Each counter method runs
 * its body through ComBoundary with ITestCounter's id and a source name, and Fail relies on that
 * by throwing.
 */
#include "TestServer.h"

#include <stdexcept>

#include "ComServer.h"

namespace {

class TTestCounter final : public TComObject<ITestCounter, ISupportErrorInfo> {
public:
    HRESULT Add(std::int32_t amount) override
    {
        return ComBoundary(IID_ITestCounter, u"Test.Counter", [&] { m_total += amount; });
    }
    HRESULT Total(std::int32_t* total) override
    {
        return ComBoundary(IID_ITestCounter, u"Test.Counter", [&] {
            // A null out-pointer is reported by throwing inside the boundary, not by writing
            // through it.
            if (!total)
                throw std::invalid_argument("no place for the total");
            *total = m_total;
        });
    }
    HRESULT Fail(const WideString& message) override
    {
        return ComBoundary(IID_ITestCounter, u"Test.Counter",
                           [&] { throw std::runtime_error(WideToUtf8(message)); });
    }
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override
    {
        // Error information is claimed for ITestCounter only; any other id gets S_FALSE.
        return iid == IID_ITestCounter ? S_OK : S_FALSE;
    }

protected:
    void* FindInterface(const IID& iid) override
    {
        // IUnknown answers with the ITestCounter pointer, so every IUnknown query yields the same
        // address.
        if (iid == IID_IUnknown || iid == IID_ITestCounter)
            return static_cast<ITestCounter*>(this);
        if (iid == IID_ISupportErrorInfo)
            return static_cast<ISupportErrorInfo*>(this);
        return nullptr;
    }

private:
    std::int32_t m_total = 0;
};

const TClassRegistration Registration{CLSID_TestCounter, "Test Counter Object", "TestServer.Counter",
                                      LIBID_TestServer, "Test Server Library"};

} // namespace

COM_SERVER_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object)
{
    // The out-pointer is cleared first, so each later failure leaves the caller a null.
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_TestCounter)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new TClassFactory<TTestCounter>();
    const HRESULT hr = factory->QueryInterface(iid, object);
    // The query gave the caller its own reference, so the one held here is dropped.
    factory->Release();
    return hr;
}

COM_SERVER_EXPORT HRESULT DllCanUnloadNow()
{
    return ServerCanUnloadNow();
}

COM_SERVER_EXPORT HRESULT DllRegisterServer()
{
    // The path comes from this function's own address, so the library holding this code is
    // registered.
    return RegisterClassEntries(Registration, ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}

COM_SERVER_EXPORT HRESULT DllUnregisterServer()
{
    return UnregisterClassEntries(Registration);
}
