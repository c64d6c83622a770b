#pragma once
// The base of a control offered by a server library: one object that is the
// control's interfaces (reference counted) and its QWidget, with the one
// connection point of its events (Events, eventsIid).
//
// - The last Release deletes the widget. Inside one of its own events (an
//   event fired through FireEvent to a host that lets go of it, an event of
//   the widget itself), inside a running event loop, or on another thread, the
//   deletion is deferred to the event loop.
// - Members run through ControlBoundary: on any thread but the widget's they
//   return RPC_E_WRONG_THREAD, exceptions become error information.
// - It is marked self-translating: the host's form translation leaves it alone.
// - A library holding Qt classes is never unloaded (ControlServerCanUnloadNow):
//   Qt keeps pointers into it (meta-objects, deferred deletions).

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include <new>
#include <utility>

#include "ComControl.h"
#include "ComServer.h"
#include "FormProperties.h"

template <class Events, class... Interfaces>
class TComControl : public QWidget, public TComObject<IControlWidget, IConnectionPoint, Interfaces...> {
public:
    TComControl(const IID& eventsIid, QWidget* parent = nullptr) : QWidget(parent), m_events(eventsIid)
    {
        MarkSelfTranslating(this);
    }

    QWidget* Widget() override { return this; }

    HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) override
    {
        if (!OnOwnThread())
            return RPC_E_WRONG_THREAD;
        return m_events.Advise(sink, cookie);
    }
    HRESULT Unadvise(std::uint32_t cookie) override
    {
        if (!OnOwnThread())
            return RPC_E_WRONG_THREAD;
        return m_events.Unadvise(cookie);
    }

protected:
    // The sink of the events, null while nobody listens. The copy keeps it
    // alive while an event runs, even when the host unadvises inside it.
    TComPtr<Events> EventSink() const { return m_events.Sink(); }

    bool OnOwnThread() const { return QThread::currentThread() == thread(); }

    // Calls call(Events&) on the sink, when one is connected. The host may
    // release the control inside; it stays alive until the call returns.
    template <class Call>
    void FireEvent(Call&& call)
    {
        const TComPtr<Events> sink = m_events.Sink();
        if (!sink)
            return;
        ++m_eventDepth;
        call(*sink);
        --m_eventDepth;
    }

    bool event(QEvent* e) override
    {
        // The deferred deletion deletes this object: nothing may follow it.
        if (e->type() == QEvent::DeferredDelete)
            return QWidget::event(e);
        ++m_eventDepth;
        const bool handled = QWidget::event(e);
        --m_eventDepth;
        return handled;
    }

    // A member's body: checks the thread, then runs it as ComBoundary does.
    template <class Body>
    HRESULT ControlBoundary(const IID& iid, const char16_t* source, Body&& body)
    {
        if (!OnOwnThread()) {
            SetErrorInfo({iid, source, u"The control was called from another thread than the one that created it.",
                          0, {}});
            return RPC_E_WRONG_THREAD;
        }
        return ComBoundary(iid, source, std::forward<Body>(body));
    }

    // The interfaces of the base; a derived FindInterface asks here first.
    void* FindControlInterface(const IID& iid)
    {
        if (iid == IID_IUnknown || iid == IID_IControlWidget)
            return static_cast<IControlWidget*>(this);
        if (iid == IID_IConnectionPoint)
            return static_cast<IConnectionPoint*>(this);
        return nullptr;
    }

    void FinalRelease() override
    {
        if (!OnOwnThread() || m_eventDepth > 0 || QThread::currentThread()->loopLevel() > 0) {
            if (OnOwnThread()) {
                hide();
                setParent(nullptr);
            }
            deleteLater();
        } else {
            delete this;
        }
    }

private:
    TConnectionPoint<Events> m_events;
    int m_eventDepth = 0;
};

// Creates a control for every request, on the user-interface thread only: a
// widget made elsewhere, or without an application, would end the process.
// Failures return an error code with error information.
template <class T>
class TControlClassFactory final : public TClassFactoryBase {
public:
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        const QCoreApplication* application = QCoreApplication::instance();
        if (!application || !application->inherits("QApplication")
            || QThread::currentThread() != application->thread()) {
            SetErrorInfo({IID_IClassFactory, u"ControlFactory",
                          u"A control can only be created on the thread of the program's windows.", 0, {}});
            return RPC_E_WRONG_THREAD;
        }
        HRESULT created = S_OK;
        const HRESULT hr = ComBoundary(IID_IClassFactory, u"ControlFactory", [&] {
            T* instance = new T();
            created = instance->QueryInterface(iid, object);
            instance->Release();
        });
        return Failed(hr) ? hr : created;
    }
};

// DllCanUnloadNow of a library holding Qt classes.
inline HRESULT ControlServerCanUnloadNow()
{
    return S_FALSE;
}
