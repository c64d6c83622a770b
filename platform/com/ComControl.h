#pragma once
// Controls: objects a host places on its window. A control's object is also a
// widget (IControlWidget gives it to the host to parent), and it reports its
// events to one sink the host connects through its connection point. No Qt
// here: the widget is only named.

#include <cstdint>

#include "ComBase.h"

class QWidget;

// A control was called on a thread other than the one that created it.
constexpr HRESULT RPC_E_WRONG_THREAD = MakeHResult(0x8001010E);
// Unadvise with a cookie that names no connection.
constexpr HRESULT CONNECT_E_NOCONNECTION = MakeHResult(0x80040200);
// Advise while a sink is already connected (a control has one).
constexpr HRESULT CONNECT_E_ADVISELIMIT = MakeHResult(0x80040201);
// Advise with a sink that lacks the event interface.
constexpr HRESULT CONNECT_E_CANNOTCONNECT = MakeHResult(0x80040202);

// The widget of a control. The host parents it into its own window and must
// release the control before that window destroys its children.
class IControlWidget : public IUnknown {
public:
    virtual QWidget* Widget() = 0;

protected:
    ~IControlWidget() = default;
};
constexpr IID IID_IControlWidget = MakeGuid("{6F1C2B8E-3D4A-4E5B-9C7D-0A1B2C3D4E5F}");

// Where a host connects the sink of a control's events.
class IConnectionPoint : public IUnknown {
public:
    // The control asks sink for its event interface and keeps a reference to
    // it until Unadvise. cookie receives the connection's number (not 0).
    virtual HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) = 0;
    virtual HRESULT Unadvise(std::uint32_t cookie) = 0;

protected:
    ~IConnectionPoint() = default;
};
constexpr IID IID_IConnectionPoint = MakeGuid("{B196B286-BAB4-101A-B69C-00AA00341D07}");

// The one connection of a control whose events are the interface Events
// (eventsIid). The control forwards Advise and Unadvise here and fires an
// event through Sink(), which is null while nobody listens.
template <class Events>
class TConnectionPoint {
public:
    explicit TConnectionPoint(const IID& eventsIid) : m_eventsIid(eventsIid) {}

    HRESULT Advise(IUnknown* sink, std::uint32_t* cookie)
    {
        if (!sink || !cookie)
            return E_POINTER;
        *cookie = 0;
        if (m_sink)
            return CONNECT_E_ADVISELIMIT;
        TComPtr<Events> events;
        if (Failed(sink->QueryInterface(m_eventsIid, events.Receive())))
            return CONNECT_E_CANNOTCONNECT;
        m_sink = std::move(events);
        *cookie = ++m_lastCookie;
        return S_OK;
    }

    HRESULT Unadvise(std::uint32_t cookie)
    {
        if (!m_sink || cookie != m_lastCookie)
            return CONNECT_E_NOCONNECTION;
        // Released after the member is cleared: the sink's destructor may call back.
        TComPtr<Events> released = std::move(m_sink);
        return S_OK;
    }

    // The connected sink; hold a TComPtr copy across a call that may unadvise.
    TComPtr<Events> Sink() const { return m_sink; }

private:
    IID m_eventsIid;
    TComPtr<Events> m_sink;
    std::uint32_t m_lastCookie = 0;
};
