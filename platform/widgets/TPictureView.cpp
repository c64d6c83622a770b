/*
 * Shows a TBitmap in a QAbstractScrollArea. The scroll bars hold the scroll position in device
 * pixels of the zoomed picture, and Ratio, Scale, the centring offsets and ViewX/ViewY map
 * viewport positions to picture pixels. PictureReplaced keeps a 24-bit copy when one is needed and
 * resets the TPictureLevels that paintEvent draws from; below full size, paintEvent draws a
 * reduced copy. Mouse handling is a small state machine: mousePressEvent chooses a drag kind in
 * m_drag and records the press, mouseMoveEvent applies it, and mouseReleaseEvent ends it and
 * reports the selection. Scroll changes come back through scrollContentsBy, which repaints.
 */
#include "TPictureView.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// How near (viewport pixels) the pointer must come to a grip to take it.
constexpr double GripReach = 6;
// Side of a drawn grip, viewport pixels.
constexpr double GripSize = 5;
// The largest scroll range: beyond it a huge zoom could not be scrolled to
// its end, but nothing overflows.
constexpr double MaxScroll = INT_MAX / 2;

// !(value > low) also sends NaN to low, and the test against high runs before the cast, so a value
// beyond int, such as 3e10 with high 100, gives 100 instead of overflowing.
int ClampInt(double value, int low, int high)
{
    if (!(value > low))
        return low;
    if (value > high)
        return high;
    return static_cast<int>(value);
}

} // namespace

TPictureView::TPictureView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::WheelFocus);
    // Dropped files go on to the host window.
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    // The starting cursor, to which the view returns after showing resize or move cursors.
    m_viewCursor = viewport()->cursor();
}

TPictureView::~TPictureView() = default;

double TPictureView::Ratio() const
{
    return viewport()->devicePixelRatioF();
}

double TPictureView::OffsetX() const
{
    // Spare width in device pixels, split evenly on both sides. Example: a 400-pixel viewport at
    // ratio 2 is 800 device pixels; a 300-pixel picture at zoom 200 takes 600, so the offset is
    // 100.
    const double free = viewport()->width() * Ratio() - m_picture.Width() * Scale();
    return free > 0 ? free / 2 : 0;
}

double TPictureView::OffsetY() const
{
    const double free = viewport()->height() * Ratio() - m_picture.Height() * Scale();
    return free > 0 ? free / 2 : 0;
}

int TPictureView::ViewX() const
{
    return horizontalScrollBar()->value();
}

int TPictureView::ViewY() const
{
    return verticalScrollBar()->value();
}

void TPictureView::SetViewXY(int x, int y)
{
    // The scroll bars clamp, and report a change through scrollContentsBy.
    horizontalScrollBar()->setValue(x);
    verticalScrollBar()->setValue(y);
}

QPoint TPictureView::ScreenToPicture(QPoint screen) const
{
    const double s = Scale();
    // The millionth keeps a point exactly on a pixel's edge (396 / 1.1) in
    // that pixel despite the zoom's binary rounding.
    return QPoint(static_cast<int>(std::floor((screen.x() * Ratio() + ViewX() - OffsetX()) / s + 1e-6)),
                  static_cast<int>(std::floor((screen.y() * Ratio() + ViewY() - OffsetY()) / s + 1e-6)));
}

QPointF TPictureView::ToScreen(double x, double y) const
{
    const double s = Scale();
    // The inverse of ScreenToPicture, without rounding; dividing by Ratio returns logical pixels.
    return QPointF((OffsetX() + x * s - ViewX()) / Ratio(), (OffsetY() + y * s - ViewY()) / Ratio());
}

QPoint TPictureView::PictureToScreen(QPoint picture) const
{
    const QPointF p = ToScreen(picture.x(), picture.y());
    return QPoint(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
}

int TPictureView::EdgeX(double screenX) const
{
    // Rounds to the nearest pixel boundary, not down, so a press picks the closer edge. Example:
    // at scale 4, device x 9 is 2.25, so edge 2.
    return ClampInt(std::nearbyint((screenX * Ratio() + ViewX() - OffsetX()) / Scale()), 0, m_picture.Width());
}

int TPictureView::EdgeY(double screenY) const
{
    return ClampInt(std::nearbyint((screenY * Ratio() + ViewY() - OffsetY()) / Scale()), 0, m_picture.Height());
}

void TPictureView::SetPicture(TBitmap picture)
{
    m_picture = std::move(picture);
    // The old selection may not fit the new picture, so it is cleared before the scroll bars are
    // rebuilt.
    m_sel = {};
    PictureReplaced();
}

void TPictureView::PictureChanged()
{
    // Clamps the current selection to the new size before the scroll ranges change.
    SetSelection(m_sel.x1, m_sel.y1, m_sel.x2, m_sel.y2);
    PictureReplaced();
}

void TPictureView::Clear()
{
    SetPicture(TBitmap());
}

void TPictureView::PictureReplaced()
{
    // A drag in progress does not carry over onto the new picture.
    m_drag = dNone;
    m_display = TBitmap();
    // Only a picture that is not 24-bit gets a converted copy, because TPictureLevels::Reset takes
    // 24-bit pictures; otherwise m_display stays empty.
    if (!m_picture.Empty() && m_picture.PixelFormat() != pf24bit) {
        m_display = m_picture;
        m_display.SetPixelFormat(pf24bit);
    }
    // m_levels keeps a pointer to m_picture or m_display, so Reset must follow any change to
    // either.
    m_levels.Reset(m_display.Empty() ? &m_picture : &m_display);
    UpdateScrollBars();
    viewport()->update();
}

void TPictureView::UpdateScrollBars()
{
    const double ratio = Ratio();
    const double width = viewport()->width() * ratio;
    const double height = viewport()->height() * ratio;
    // A few millionths over the viewport (a fit's rounding) need no scrolling.
    const double overX = m_picture.Width() * Scale() - width - 1e-6;
    const double overY = m_picture.Height() * Scale() - height - 1e-6;
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    // ceil keeps the last partial device pixel reachable, and MaxScroll caps the value before the
    // int cast. Example: a 1000-pixel picture at zoom 150 is 1500 device pixels; in a 1200-pixel
    // viewport the range is 0..300.
    h->setRange(0, overX > 0 ? static_cast<int>(std::min(std::ceil(overX), MaxScroll)) : 0);
    v->setRange(0, overY > 0 ? static_cast<int>(std::min(std::ceil(overY), MaxScroll)) : 0);
    // A page is one viewport; a single step is 20 logical pixels in device units.
    h->setPageStep(std::max(1, static_cast<int>(width)));
    v->setPageStep(std::max(1, static_cast<int>(height)));
    h->setSingleStep(std::max(1, static_cast<int>(20 * ratio)));
    v->setSingleStep(std::max(1, static_cast<int>(20 * ratio)));
}

void TPictureView::SetZoom(double zoom)
{
    SetZoomAt(zoom, QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
}

void TPictureView::SetZoomAt(double zoom, QPointF screen)
{
    // !(zoom > 0) rejects zero, negative values and NaN.
    if (!(zoom > 0) || std::isinf(zoom))
        return;
    zoom = std::clamp(zoom, MinZoom, MaxZoom);
    // The picture point under screen stays there.
    const double ratio = Ratio();
    // The picture point under screen is found with the old zoom. Example: at scale 1, view 0 and
    // offset 0, screen x 100 is picture x 100; at zoom 200 the new view x is 100 * 2 - 100 = 100.
    const double px = (screen.x() * ratio + ViewX() - OffsetX()) / Scale();
    const double py = (screen.y() * ratio + ViewY() - OffsetY()) / Scale();
    const bool changed = zoom != m_zoom;
    m_zoom = zoom;
    // The ranges are updated first, so the new position is not clamped to the old range.
    UpdateScrollBars();
    SetViewXY(ClampInt(std::nearbyint(px * Scale() + OffsetX() - screen.x() * ratio), 0, INT_MAX),
              ClampInt(std::nearbyint(py * Scale() + OffsetY() - screen.y() * ratio), 0, INT_MAX));
    viewport()->update();
    // A request that the clamp leaves at the current zoom emits nothing.
    if (changed)
        emit ZoomChanged();
}

void TPictureView::Fit()
{
    if (m_picture.Empty())
        return;
    // The viewport as it is without scroll bars, which a fitted picture does not need.
    const QSize area = maximumViewportSize();
    const double ratio = Ratio();
    // The tighter of the two ratios wins. Example: an 800 x 600 area and a 1600 x 900 picture give
    // min(0.5, 0.667) * 100 = 50.
    const double zoom = 100 * std::min(area.width() * ratio / m_picture.Width(), area.height() * ratio / m_picture.Height());
    // Catches a viewport of zero size.
    if (!(zoom > 0))
        return;
    SetZoom(zoom);
    SetViewXY(0, 0);
}

void TPictureView::SetMouseInteract(TMouseInteract interact)
{
    m_mouseInteract = interact;
    // Switching to scroll mode cancels a selection drag, but a scroll drag goes on.
    if (m_drag != dScroll && interact == miScroll)
        m_drag = dNone;
    // Back to the host's cursor; grip cursors return on the next mouse move.
    viewport()->setCursor(m_viewCursor);
    viewport()->update();
}

void TPictureView::SetSelection(int x1, int y1, int x2, int y2)
{
    TEdges edges{std::clamp(std::min(x1, x2), 0, m_picture.Width()), std::clamp(std::min(y1, y2), 0, m_picture.Height()),
                 std::clamp(std::max(x1, x2), 0, m_picture.Width()), std::clamp(std::max(y1, y2), 0, m_picture.Height())};
    // A rectangle with no width or no height becomes the empty selection.
    if (edges.x2 <= edges.x1 || edges.y2 <= edges.y1)
        edges = {};
    m_sel = edges;
    viewport()->update();
}

void TPictureView::Deselect()
{
    m_sel = {};
    viewport()->update();
}

void TPictureView::SetSelectionColors(const QColor& first, const QColor& second)
{
    m_selectionColor1 = first;
    m_selectionColor2 = second;
    viewport()->update();
}

bool TPictureView::IsNearSelectionGrip(QPoint screen, int tolerance) const
{
    if (!HasSelection())
        return false;
    // A point on a grip as drawn counts too: far out, 15 picture pixels are
    // less than a grip, and taking the grip must not end the selection.
    if (GripAt(QPointF(screen)) != gNone)
        return true;
    const QPoint p = ScreenToPicture(screen);
    const int x1 = m_sel.x1, y1 = m_sel.y1, x2 = m_sel.x2, y2 = m_sel.y2;
    // Grips in picture pixels; middles use integer division, so x1 3 and x2 8 give 5.
    const int grips[8][2] = {{x1, y1}, {x2, y2}, {x2, y1}, {x1, y2}, {(x1 + x2) / 2, y1}, {(x1 + x2) / 2, y2},
                             {x2, (y1 + y2) / 2}, {x1, (y1 + y2) / 2}};
    return std::any_of(std::begin(grips), std::end(grips), [&](const int (&g)[2]) {
        // Exclusive in both directions: with tolerance 15, a distance of 14 counts and 15 does
        // not.
        return std::abs(p.x() - g[0]) < tolerance && std::abs(p.y() - g[1]) < tolerance;
    });
}

void TPictureView::SetViewCursor(const QCursor& cursor)
{
    m_viewCursor = cursor;
    viewport()->setCursor(cursor);
}

void TPictureView::SetPopupMenu(QMenu* menu)
{
    m_popupMenu = menu;
}

TPictureView::TGrip TPictureView::GripAt(QPointF screen) const
{
    if (!HasSelection())
        return gNone;
    const QPointF tl = ToScreen(m_sel.x1, m_sel.y1);
    const QPointF br = ToScreen(m_sel.x2, m_sel.y2);
    const QPointF mid = (tl + br) / 2;
    const std::pair<TGrip, QPointF> grips[] = {
        {gTopLeft, tl},   {gTop, {mid.x(), tl.y()}},    {gTopRight, {br.x(), tl.y()}},   {gRight, {br.x(), mid.y()}},
        {gBottomRight, br}, {gBottom, {mid.x(), br.y()}}, {gBottomLeft, {tl.x(), br.y()}}, {gLeft, {tl.x(), mid.y()}}};
    TGrip nearest = gNone;
    // The reach is a square (the larger axis distance), and <= lets a grip exactly GripReach away
    // count; on a tie the later grip in the list wins.
    double best = GripReach;
    for (const auto& [grip, at] : grips) {
        const double distance = std::max(std::abs(at.x() - screen.x()), std::abs(at.y() - screen.y()));
        if (distance <= best) {
            best = distance;
            nearest = grip;
        }
    }
    return nearest;
}

void TPictureView::UpdateCursor(QPointF screen)
{
    // Grip cursors show only while idle in select mode; during a drag the cursor is left as it is.
    if (m_mouseInteract != miSelect || m_drag != dNone) {
        if (m_drag == dNone)
            viewport()->setCursor(m_viewCursor);
        return;
    }
    switch (GripAt(screen)) {
    case gTopLeft:
    case gBottomRight:
        viewport()->setCursor(Qt::SizeFDiagCursor);
        return;
    case gTopRight:
    case gBottomLeft:
        viewport()->setCursor(Qt::SizeBDiagCursor);
        return;
    case gLeft:
    case gRight:
        viewport()->setCursor(Qt::SizeHorCursor);
        return;
    case gTop:
    case gBottom:
        viewport()->setCursor(Qt::SizeVerCursor);
        return;
    case gNone:
        break;
    }
    const QPoint p = ScreenToPicture(screen.toPoint());
    // Half-open test matching the selection's x1 <= x < x2.
    const bool inside = HasSelection() && p.x() >= m_sel.x1 && p.x() < m_sel.x2 && p.y() >= m_sel.y1 && p.y() < m_sel.y2;
    viewport()->setCursor(inside ? QCursor(Qt::SizeAllCursor) : m_viewCursor);
}

void TPictureView::DragSelection(TEdges edges)
{
    // An unchanged rectangle emits nothing, so SelectionChanging marks real changes only, and
    // m_dragChanged tells the release whether to report one.
    if (edges.x2 <= edges.x1 || edges.y2 <= edges.y1)
        edges = {};
    if (edges == m_sel)
        return;
    m_sel = edges;
    m_dragChanged = true;
    viewport()->update();
    emit SelectionChanging();
}

void TPictureView::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    emit MouseDown(event->button(), event->modifiers(), pos);
    if (event->button() != Qt::LeftButton || m_picture.Empty())
        return;
    // Moves and resizes are computed from this press state, not from the previous move, so
    // rounding does not build up.
    m_dragStart = event->position();
    m_dragView = QPoint(ViewX(), ViewY());
    m_dragSelection = m_sel;
    m_dragChanged = false;
    if (m_mouseInteract == miScroll) {
        m_drag = dScroll;
        return;
    }
    // Grips are tested before the inside test, so a grip lying over the selection resizes it.
    m_grip = GripAt(event->position());
    const QPoint p = ScreenToPicture(pos);
    if (m_grip != gNone) {
        m_drag = dResize;
    } else if (HasSelection() && p.x() >= m_sel.x1 && p.x() < m_sel.x2 && p.y() >= m_sel.y1 && p.y() < m_sel.y2) {
        m_drag = dMove;
    } else {
        m_drag = dDraw;
        m_anchor = QPoint(EdgeX(event->position().x()), EdgeY(event->position().y()));
        // A press outside the selection removes it at once; this counts as a change, so the
        // release emits SelectionChanged.
        if (HasSelection()) {
            m_sel = {};
            m_dragChanged = true;
            viewport()->update();
        }
    }
}

void TPictureView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    // A move without the left button held only updates the cursor, even if a drag kind is still
    // set.
    if (m_drag == dNone || !(event->buttons() & Qt::LeftButton)) {
        UpdateCursor(pos);
        return;
    }
    const double ratio = Ratio();
    switch (m_drag) {
    case dScroll: {
        // The view moves against the pointer: dragging 50 logical pixels right at ratio 2 lowers
        // the view x by 100.
        const QPointF moved = (pos - m_dragStart) * ratio;
        SetViewXY(ClampInt(std::nearbyint(m_dragView.x() - moved.x()), 0, INT_MAX),
                  ClampInt(std::nearbyint(m_dragView.y() - moved.y()), 0, INT_MAX));
        break;
    }
    case dDraw: {
        const int x = EdgeX(pos.x()), y = EdgeY(pos.y());
        DragSelection({std::min(x, m_anchor.x()), std::min(y, m_anchor.y()), std::max(x, m_anchor.x()),
                       std::max(y, m_anchor.y())});
        break;
    }
    case dMove: {
        // The view's scroll position is fixed during the drag, so the moved
        // distance is the pointer's, in picture pixels.
        const TEdges& s = m_dragSelection;
        const int w = s.x2 - s.x1, h = s.y2 - s.y1;
        const int dx = static_cast<int>(std::nearbyint((pos.x() - m_dragStart.x()) * ratio / Scale()));
        const int dy = static_cast<int>(std::nearbyint((pos.y() - m_dragStart.y()) * ratio / Scale()));
        // Keeps the whole rectangle inside without changing its size: in a 100-pixel picture, a
        // 30-pixel selection starts between 0 and 70.
        const int x1 = std::clamp(s.x1 + dx, 0, m_picture.Width() - w);
        const int y1 = std::clamp(s.y1 + dy, 0, m_picture.Height() - h);
        DragSelection({x1, y1, x1 + w, y1 + h});
        break;
    }
    case dResize: {
        TEdges e = m_dragSelection;
        const int x = EdgeX(pos.x()), y = EdgeY(pos.y());
        if (m_grip == gTopLeft || m_grip == gLeft || m_grip == gBottomLeft)
            e.x1 = x;
        if (m_grip == gTopRight || m_grip == gRight || m_grip == gBottomRight)
            e.x2 = x;
        if (m_grip == gTopLeft || m_grip == gTop || m_grip == gTopRight)
            e.y1 = y;
        if (m_grip == gBottomLeft || m_grip == gBottom || m_grip == gBottomRight)
            e.y2 = y;
        // An edge dragged over the opposite one turns the rectangle over; it
        // keeps at least one pixel.
        if (e.x1 > e.x2)
            std::swap(e.x1, e.x2);
        if (e.y1 > e.y2)
            std::swap(e.y1, e.y2);
        // Example: in a 100-pixel picture, x1 = x2 = 100 cannot grow right, so x1 becomes 99.
        if (e.x1 == e.x2)
            e.x2 < m_picture.Width() ? ++e.x2 : --e.x1;
        if (e.y1 == e.y2)
            e.y2 < m_picture.Height() ? ++e.y2 : --e.y1;
        DragSelection(e);
        break;
    }
    case dNone:
        break;
    }
}

void TPictureView::mouseReleaseEvent(QMouseEvent* event)
{
    // Releases of other buttons do not end the drag.
    if (event->button() != Qt::LeftButton || m_drag == dNone)
        return;
    // A scroll drag never reports a selection.
    const bool selecting = m_drag != dScroll;
    m_drag = dNone;
    UpdateCursor(event->position());
    if (selecting && m_dragChanged)
        emit SelectionChanged();
}

void TPictureView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit DblClick();
}

void TPictureView::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // Beyond the design: Ctrl and the wheel zoom about the pointer, 10 % a notch.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0)
        SetZoomAt(m_zoom * std::pow(1.1, notches), event->position());
    event->accept();
}

void TPictureView::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    // The event still goes to the scroll area, so arrow and page keys scroll.
    if (text.size() == 1 && text.at(0).isPrint())
        emit KeyPress(text.at(0));
    QAbstractScrollArea::keyPressEvent(event);
}

void TPictureView::contextMenuEvent(QContextMenuEvent* event)
{
    // The QPointer becomes null when the menu is deleted; an ignored event passes on to the
    // parent.
    if (m_popupMenu) {
        m_popupMenu->popup(event->globalPos());
        event->accept();
    } else {
        event->ignore();
    }
}

void TPictureView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new viewport size changes the scroll ranges and page steps.
    UpdateScrollBars();
}

void TPictureView::scrollContentsBy(int, int)
{
    // The deltas are not used: the whole viewport is repainted from ViewX and ViewY.
    viewport()->update();
    emit ViewChanged();
}

void TPictureView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    // Background autofill is off, so the background is painted here.
    painter.fillRect(viewport()->rect(), palette().color(viewport()->backgroundRole()));
    if (m_levels.Empty())
        return;
    const double s = Scale();
    const double ratio = Ratio();
    const int width = m_picture.Width(), height = m_picture.Height();
    // The picture pixels that the viewport shows, whole.
    const double ox = OffsetX(), oy = OffsetY();
    // floor on the left and top and ceil on the right and bottom take in partly shown pixels.
    // Example: view 150, offset 0, scale 2 give left 75.
    const int left = ClampInt(std::floor((ViewX() - ox) / s), 0, width);
    const int top = ClampInt(std::floor((ViewY() - oy) / s), 0, height);
    const int right = ClampInt(std::ceil((viewport()->width() * ratio + ViewX() - ox) / s), 0, width);
    const int bottom = ClampInt(std::ceil((viewport()->height() * ratio + ViewY() - oy) / s), 0, height);
    if (right <= left || bottom <= top)
        return;
    const QRectF target(ToScreen(left, top), ToScreen(right, bottom));
    const int level = m_levels.LevelFor(s);
    // Below 100 % a smaller copy is filtered down; above, pixels stay sharp squares.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, s < 1);
    const QImage* copy = level > 0 ? &m_levels.Level(level) : nullptr;
    if (copy && !copy->isNull()) {
        // Maps picture coordinates onto the reduced copy: a 1000-pixel picture with a 250-pixel
        // copy gives fx 0.25, so left 400 becomes 100.
        const double fx = double(copy->width()) / width, fy = double(copy->height()) / height;
        painter.drawImage(target, *copy, QRectF(left * fx, top * fy, (right - left) * fx, (bottom - top) * fy));
    } else {
        // Full size, or a smaller copy for which there was no memory.
        painter.drawImage(target, m_levels.Part(left, top, right, bottom));
    }
    DrawSelection(painter);
}

void TPictureView::DrawSelection(QPainter& painter) const
{
    if (!HasSelection())
        return;
    // Antialiasing off and a zero-width (cosmetic) pen draw one sharp device pixel at any zoom.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Pulled in by one pixel, so the right and bottom lines fall on the last selected pixel rather
    // than past it.
    const QRectF frame = QRectF(ToScreen(m_sel.x1, m_sel.y1), ToScreen(m_sel.x2, m_sel.y2)).adjusted(0, 0, -1, -1);
    QPen solid(m_selectionColor1, 0);
    painter.setPen(solid);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);
    QPen dashed(m_selectionColor2, 0, Qt::DashLine);
    painter.setPen(dashed);
    // The dashed line is drawn over the solid one, so the gaps between dashes show the first
    // colour.
    painter.drawRect(frame);
    // Grips appear only in select mode.
    if (m_mouseInteract != miSelect)
        return;
    painter.setPen(solid);
    painter.setBrush(m_selectionColor2);
    const QPointF mid = frame.center();
    // The same eight positions, in the same order, as GripAt, each drawn as a GripSize square
    // centred on its point.
    for (const QPointF& at : {frame.topLeft(), QPointF(mid.x(), frame.top()), frame.topRight(),
                              QPointF(frame.right(), mid.y()), frame.bottomRight(), QPointF(mid.x(), frame.bottom()),
                              frame.bottomLeft(), QPointF(frame.left(), mid.y())})
        painter.drawRect(QRectF(at.x() - GripSize / 2, at.y() - GripSize / 2, GripSize, GripSize));
}
