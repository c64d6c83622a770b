#pragma once
// The picture view of the windows: a picture shown at a zoom percentage with
// scroll bars, scrolled by dragging, and a rectangle selection drawn, moved
// and resized with the mouse.
//
// Units: the zoom is a percentage, 100 showing one picture pixel on one
// device pixel (so a HiDPI screen shows the picture at its real size). The
// scroll position (ViewX, ViewY) is in device pixels of the zoomed picture.
// Positions given to or by the host (mouse events, ScreenToPicture) are the
// viewport's own (logical) pixels. A selection covers the picture pixels
// x1 <= x < x2, y1 <= y < y2 inside the picture; it is empty when none.

#include <QAbstractScrollArea>
#include <QColor>
#include <QCursor>
#include <QPointer>

#include "PictureLevels.h"
#include "TBitmap.h"

class QMenu;

enum TMouseInteract {
    miScroll, // dragging scrolls
    miSelect, // dragging draws, moves or resizes the selection
};

class TPictureView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TPictureView(QWidget* parent = nullptr);
    ~TPictureView() override;

    // Shows picture (any pixel format). The selection is removed; the zoom is
    // kept and the scroll position clamped to the new picture.
    void SetPicture(TBitmap picture);
    const TBitmap& Picture() const { return m_picture; }
    // For editing the picture in place; call PictureChanged afterwards.
    TBitmap& Picture() { return m_picture; }
    // The picture was edited (pixels or size): redraws it, and clamps the
    // selection and the scroll position to it.
    void PictureChanged();
    // An empty picture.
    void Clear();

    double Zoom() const { return m_zoom; }
    // Keeps the picture point at the centre of the view in the centre. A zoom
    // of 0 or less, or not a number, is ignored; the zoom is kept within
    // MinZoom and MaxZoom.
    void SetZoom(double zoom);
    // The largest zoom that shows the whole picture without scroll bars, centred.
    void Fit();
    static constexpr double MinZoom = 0.01;
    static constexpr double MaxZoom = 100000;

    int ViewX() const;
    int ViewY() const;
    // Clamped to the scrollable range (0 when the picture fits).
    void SetViewXY(int x, int y);

    // The picture pixel under a viewport position, rounded down (may lie
    // outside the picture).
    QPoint ScreenToPicture(QPoint screen) const;
    // The viewport position where a picture pixel's top-left corner falls,
    // rounded down.
    QPoint PictureToScreen(QPoint picture) const;

    TMouseInteract MouseInteract() const { return m_mouseInteract; }
    void SetMouseInteract(TMouseInteract interact);

    bool HasSelection() const { return m_sel.x2 > m_sel.x1 && m_sel.y2 > m_sel.y1; }
    int SelX1() const { return m_sel.x1; }
    int SelY1() const { return m_sel.y1; }
    int SelX2() const { return m_sel.x2; }
    int SelY2() const { return m_sel.y2; }
    // Corners in any order, clamped to the picture; an empty rectangle
    // deselects. Raises no selection signals (those follow the user).
    void SetSelection(int x1, int y1, int x2, int y2);
    void Deselect();
    // The frame of the selection: a line of the first colour dashed with the second.
    void SetSelectionColors(const QColor& first, const QColor& second);
    QColor SelectionColor1() const { return m_selectionColor1; }
    QColor SelectionColor2() const { return m_selectionColor2; }

    // The viewport position, turned into picture pixels, lies within
    // tolerance picture pixels (exclusive) of one of the selection's eight
    // grips (corners and edge middles, middles divided toward zero) in both
    // directions, or lies on a grip as the view draws it and takes it. False
    // without a selection.
    bool IsNearSelectionGrip(QPoint screen, int tolerance = 15) const;

    // The host's cursor over the view; the grips and the selection show the
    // resize and move cursors over it while selecting.
    void SetViewCursor(const QCursor& cursor);
    QCursor ViewCursor() const { return m_viewCursor; }
    // Shown by a right click (not owned).
    void SetPopupMenu(QMenu* menu);

signals:
    void ZoomChanged();
    // The scroll position changed.
    void ViewChanged();
    // At each step of a selection drag, and at its end.
    void SelectionChanging();
    void SelectionChanged();
    // A mouse button went down at pos; runs before the view acts on it, and
    // the view then acts with the mode and selection the handler left.
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void DblClick();
    // A typed character.
    void KeyPress(QChar key);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    enum TGrip { gNone, gTopLeft, gTop, gTopRight, gRight, gBottomRight, gBottom, gBottomLeft, gLeft };
    enum TDrag { dNone, dScroll, dDraw, dMove, dResize };
    // Edges in picture pixels: x1 <= x < x2, y1 <= y < y2.
    struct TEdges {
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        friend bool operator==(const TEdges&, const TEdges&) = default;
    };

    double Scale() const { return m_zoom / 100.0; }
    double Ratio() const;
    // Left and top of the zoomed picture in device pixels of the viewport
    // when it is narrower or lower than the viewport (centred), else 0.
    double OffsetX() const;
    double OffsetY() const;
    // The picture edge (0..width) nearest to a viewport position.
    int EdgeX(double screenX) const;
    int EdgeY(double screenY) const;
    // Viewport position (logical, not rounded) of a picture coordinate.
    QPointF ToScreen(double x, double y) const;

    void PictureReplaced();
    void UpdateScrollBars();
    void SetZoomAt(double zoom, QPointF screen);
    TGrip GripAt(QPointF screen) const;
    void UpdateCursor(QPointF screen);
    void DrawSelection(class QPainter& painter) const;
    // Sets the selection from a drag and tells the host.
    void DragSelection(TEdges edges);

    TBitmap m_picture;
    TBitmap m_display; // a 24-bit copy when the picture has another format
    TPictureLevels m_levels;
    double m_zoom = 100;
    TMouseInteract m_mouseInteract = miScroll;
    TEdges m_sel;
    QColor m_selectionColor1 = Qt::black;
    QColor m_selectionColor2 = Qt::white;
    QCursor m_viewCursor;
    QPointer<QMenu> m_popupMenu;

    TDrag m_drag = dNone;
    TGrip m_grip = gNone;
    QPointF m_dragStart;       // viewport position of the press
    QPoint m_dragView;         // ViewX, ViewY at the press
    TEdges m_dragSelection;    // the selection at the press
    QPoint m_anchor;           // the drawn selection's fixed corner (picture edges)
    bool m_dragChanged = false;
};
