/*
 * Serves two control classes through COM for a host to create and test. TTestControl shows one
 * push button, counts its clicks and fires OnClicked to connected sinks; its exceptions pass
 * through ControlBoundary, which produces the returned HRESULT. TBrokenControl throws while being
 * built. DllGetClassObject hands out a factory for either class, and DllCanUnloadNow defers to the
 * shared server state.
 */
#include "TestControl.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

#include "ComControlWidget.h"
#include "QtConvert.h"

namespace {

class TTestControl final : public TComControl<ITestControlEvents, ITestControl> {
public:
    TTestControl() : TComControl(IID_ITestControlEvents)
    {
        setObjectName("TestControl");
        auto* button = new QPushButton("Press", this);
        button->setObjectName("btPress");
        (new QVBoxLayout(this))->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, this, [this] {
            // The count rises before the event fires, so a sink calling Get_Clicks during
            // OnClicked sees the new value.
            ++m_clicks;
            FireEvent([&](ITestControlEvents& sink) { sink.OnClicked(m_clicks); });
        });
    }

    HRESULT Get_Clicks(std::int32_t* Value) override
    {
        return ControlBoundary(IID_ITestControl, u"TestControl", [&] {
            // A null out-pointer becomes an exception for ControlBoundary to report instead of a
            // write through null.
            if (!Value)
                throw std::invalid_argument("Clicks: no place for the value.");
            *Value = m_clicks;
        });
    }
    HRESULT Fail(const WideString& Message) override
    {
        return ControlBoundary(IID_ITestControl, u"TestControl",
                               [&] { throw std::runtime_error(WideToUtf8(Message)); });
    }

protected:
    void* FindInterface(const IID& iid) override
    {
        // The control's shared interfaces are looked up first; ITestControl comes only after them,
        // and any other IID gives nullptr.
        if (void* found = FindControlInterface(iid))
            return found;
        if (iid == IID_ITestControl)
            return static_cast<ITestControl*>(this);
        return nullptr;
    }

private:
    std::int32_t m_clicks = 0;
};

class TBrokenControl final : public TComControl<ITestControlEvents, ITestControl> {
public:
    TBrokenControl() : TComControl(IID_ITestControlEvents)
    {
        throw std::runtime_error("BrokenControl: the form could not be built.");
    }
    HRESULT Get_Clicks(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT Fail(const WideString&) override { return E_NOTIMPL; }

protected:
    void* FindInterface(const IID& iid) override { return FindControlInterface(iid); }
};

} // namespace

COM_SERVER_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    if (clsid == CLSID_TestControl)
        factory = new TControlClassFactory<TTestControl>();
    else if (clsid == CLSID_BrokenControl)
        factory = new TControlClassFactory<TBrokenControl>();
    else
        return CLASS_E_CLASSNOTAVAILABLE;
    const HRESULT hr = factory->QueryInterface(iid, object);
    // The factory is released right after the query, so only a successful query's pointer keeps it
    // alive.
    factory->Release();
    return hr;
}

COM_SERVER_EXPORT HRESULT DllCanUnloadNow()
{
    return ControlServerCanUnloadNow();
}
