#pragma once
// A filled rectangle or circle that keeps its fill colour as the settings hold
// it (a 32-bit TColor, which a QColor would not give back bit for bit), filled
// solid or with a cross-hatch in that colour over the background, and reports
// presses of any mouse button. A disabled shape receives no presses.

#include <QWidget>

#include "Graphics.h"

class TShape : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int shape READ ShapeType WRITE SetShapeType)
    Q_PROPERTY(int brushColor READ BrushColor WRITE SetBrushColor)
    Q_PROPERTY(bool penVisible READ PenVisible WRITE SetPenVisible)
    Q_PROPERTY(int brushStyle READ BrushStyleValue)

public:
    enum TShapeType { stRectangle = 0, stCircle = 1 };

    explicit TShape(QWidget* parent = nullptr);

    int ShapeType() const { return m_shape; }
    void SetShapeType(int shape);
    TColor BrushColor() const { return m_brushColor; }
    void SetBrushColor(TColor color);
    // Qt::SolidPattern or a hatch such as Qt::DiagCrossPattern.
    Qt::BrushStyle BrushStyle() const { return m_brushStyle; }
    void SetBrushStyle(Qt::BrushStyle style);
    int BrushStyleValue() const { return m_brushStyle; }
    // A one-pixel black outline, or none.
    bool PenVisible() const { return m_penVisible; }
    void SetPenVisible(bool visible);

    QSize sizeHint() const override { return {33, 17}; }

signals:
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int m_shape = stRectangle;
    TColor m_brushColor = clWhite;
    Qt::BrushStyle m_brushStyle = Qt::SolidPattern;
    bool m_penVisible = true;
};
