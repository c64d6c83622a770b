#include "uWindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {

// The record's fields in their stored order.
template <class TVisit>
void ForEachField(TWindowPlacement& p, TVisit visit)
{
    visit(p.Length);
    visit(p.Flags);
    visit(p.ShowCmd);
    visit(p.MinPositionX);
    visit(p.MinPositionY);
    visit(p.MaxPositionX);
    visit(p.MaxPositionY);
    visit(p.NormalLeft);
    visit(p.NormalTop);
    visit(p.NormalRight);
    visit(p.NormalBottom);
}

bool IsMinimizedShow(std::uint32_t showCmd)
{
    // SW_SHOWMINIMIZED, SW_MINIMIZE, SW_SHOWMINNOACTIVE, SW_FORCEMINIMIZE
    return showCmd == 2 || showCmd == 6 || showCmd == 7 || showCmd == 11;
}

QRect DefaultFrame(const QList<QRect>& screens)
{
    const QSize size(MainWindowMinWidth, MainWindowMinHeight);
    if (screens.isEmpty())
        return QRect(QPoint(0, 0), size);
    const QRect& primary = screens.front();
    // On a screen smaller than the window the title bar stays reachable.
    const int left = std::max(primary.left(), primary.left() + (primary.width() - size.width()) / 2);
    const int top = std::max(primary.top(), primary.top() + (primary.height() - size.height()) / 2);
    return QRect(QPoint(left, top), size);
}

// The frame margins Qt knows for a top-level window; none before the window
// system has framed it.
QMargins FrameMargins(const QWidget& window)
{
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

// The frame ApplyPlacement asked for, kept on the window until the frame
// margins are known and the size has been put right.
constexpr char PendingFrameProperty[] = "lumettaPendingFrame";

// Puts the window's size right once the window system reports its frame:
// before the first show Qt can only size the client area, which would make the
// window grow by its title bar at every start. A maximised window is put right
// when it is first restored; until then CurrentPlacement reports the pending
// frame, so the record survives a session spent maximised unchanged.
class TFrameCorrector : public QObject {
public:
    explicit TFrameCorrector(QWidget& window) : QObject(&window), m_window(window)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            m_shown = true;
            Correct(false);
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (m_shown)
                Correct(false);
            break;
        case QEvent::WindowStateChange:
            // After the first show a change of state ends the wait: a window
            // restored by now has its frame, and one maximised from normal
            // keeps the normal geometry it had.
            if (m_shown)
                Correct(true);
            break;
        default:
            break;
        }
        return false;
    }

private:
    void Correct(bool finish)
    {
        const bool normal = !(m_window.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
        const QMargins margins = FrameMargins(m_window);
        const bool framed = !margins.isNull();
        if (normal && framed) {
            const QRect frame = m_window.property(PendingFrameProperty).toRect();
            m_window.setProperty(PendingFrameProperty, QVariant());
            m_window.removeEventFilter(this);
            // Only the size: move() already placed the frame, and the user may
            // have moved the window since.
            m_window.resize(frame.size().shrunkBy(margins));
            deleteLater();
            return;
        }
        if (finish) {
            m_window.setProperty(PendingFrameProperty, QVariant());
            m_window.removeEventFilter(this);
            deleteLater();
        }
    }

    QWidget& m_window;
    bool m_shown = false;
};

QList<QRect> AvailableScreens()
{
    QList<QRect> screens;
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        screens.append(primary->availableGeometry());
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            screens.append(screen->availableGeometry());
    }
    return screens;
}

} // namespace

std::array<std::uint8_t, TWindowPlacement::Size> WindowPlacementBytes(const TWindowPlacement& placement)
{
    std::array<std::uint8_t, TWindowPlacement::Size> bytes{};
    std::size_t at = 0;
    TWindowPlacement copy = placement;
    ForEachField(copy, [&](auto field) {
        const auto value = static_cast<std::uint32_t>(field);
        for (int shift = 0; shift < 32; shift += 8)
            bytes[at++] = static_cast<std::uint8_t>(value >> shift);
    });
    return bytes;
}

void OverlayWindowPlacement(std::span<const std::uint8_t> bytes, TWindowPlacement& placement)
{
    std::array<std::uint8_t, TWindowPlacement::Size> record = WindowPlacementBytes(placement);
    std::copy_n(bytes.begin(), std::min(bytes.size(), record.size()), record.begin());
    std::size_t at = 0;
    ForEachField(placement, [&](auto& field) {
        std::uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8)
            value |= static_cast<std::uint32_t>(record[at++]) << shift;
        field = static_cast<std::remove_reference_t<decltype(field)>>(value);
    });
}

TWindowGeometry GeometryFromPlacement(const TWindowPlacement& placement, const QList<QRect>& screens)
{
    TWindowGeometry geometry;
    geometry.Maximized = placement.ShowCmd == SW_SHOWMAXIMIZED
        || (IsMinimizedShow(placement.ShowCmd) && (placement.Flags & WPF_RESTORETOMAXIMIZED));

    // In 64 bits: a damaged record may hold any 32-bit corners.
    const std::int64_t width = std::int64_t{placement.NormalRight} - placement.NormalLeft;
    const std::int64_t height = std::int64_t{placement.NormalBottom} - placement.NormalTop;
    const bool bigEnough = width >= MainWindowMinWidth && height >= MainWindowMinHeight && width <= INT32_MAX
        && height <= INT32_MAX;
    const QRect frame = bigEnough ? QRect(placement.NormalLeft, placement.NormalTop, static_cast<int>(width),
                                          static_cast<int>(height))
                                  : QRect();
    const bool onScreen = bigEnough
        && std::any_of(screens.begin(), screens.end(), [&](const QRect& screen) { return screen.intersects(frame); });
    geometry.NormalFrame = onScreen ? frame : DefaultFrame(screens);
    return geometry;
}

TWindowPlacement PlacementFromGeometry(const TWindowGeometry& geometry)
{
    TWindowPlacement placement;
    placement.Length = TWindowPlacement::Size;
    placement.Flags = 0;
    placement.ShowCmd = geometry.Maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    placement.MinPositionX = placement.MinPositionY = -1;
    placement.MaxPositionX = placement.MaxPositionY = -1;
    const QRect& frame = geometry.NormalFrame;
    placement.NormalLeft = frame.left();
    placement.NormalTop = frame.top();
    placement.NormalRight = frame.left() + frame.width();
    placement.NormalBottom = frame.top() + frame.height();
    return placement;
}

int LeftPanelWidthFor(std::int32_t stored, int logicalDpiX, int windowWidth, int minimumRightWidth)
{
    const int wanted = stored > 0 ? stored : static_cast<int>(std::nearbyint(2.45 * logicalDpiX));
    return std::max(0, std::min(wanted, windowWidth - minimumRightWidth));
}

void ApplyPlacement(QWidget& window, const TWindowPlacement& placement)
{
    const TWindowGeometry geometry = GeometryFromPlacement(placement, AvailableScreens());
    const QRect& frame = geometry.NormalFrame;
    // A top-level window's move() places its frame, resize() sizes its client area.
    window.resize(frame.size().shrunkBy(FrameMargins(window)));
    window.move(frame.topLeft());
    window.setWindowState(geometry.Maximized ? (window.windowState() | Qt::WindowMaximized)
                                             : (window.windowState() & ~Qt::WindowMaximized));
    window.setProperty(PendingFrameProperty, frame);
    if (!window.findChild<QObject*>(QStringLiteral("TFrameCorrector"), Qt::FindDirectChildrenOnly)) {
        auto* corrector = new TFrameCorrector(window);
        corrector->setObjectName(QStringLiteral("TFrameCorrector"));
    }
}

TWindowPlacement CurrentPlacement(const QWidget& window)
{
    TWindowGeometry geometry;
    geometry.Maximized = window.windowState() & Qt::WindowMaximized;
    const QVariant pending = window.property(PendingFrameProperty);
    const bool normal = !(window.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    if (pending.isValid() && !normal)
        geometry.NormalFrame = pending.toRect();
    else
        geometry.NormalFrame = window.normalGeometry().marginsAdded(FrameMargins(window));
    return PlacementFromGeometry(geometry);
}
