/*
 * Draws a rectangle or circle from four stored settings and turns mouse presses into MouseDown
 * signals. Each setter stores its value and calls update(), so the next paintEvent reads all four
 * settings together.
 */
#include "TShape.h"

#include <QMouseEvent>
#include <QPainter>

#include "QtConvert.h"

TShape::TShape(QWidget* parent) : QWidget(parent) {}

void TShape::SetShapeType(int shape)
{
    // Any other value, say 2 or -1, becomes a rectangle, so m_shape holds only the two enum
    // values.
    m_shape = shape == stCircle ? stCircle : stRectangle;
    update();
}

void TShape::SetBrushColor(TColor color)
{
    m_brushColor = color;
    update();
}

void TShape::SetBrushStyle(Qt::BrushStyle style)
{
    m_brushStyle = style;
    update();
}

void TShape::SetPenVisible(bool visible)
{
    m_penVisible = visible;
    update();
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setBrush(QBrush(ToQColor(m_brushColor), m_brushStyle));
    if (m_penVisible)
        painter.setPen(QPen(Qt::black, 0));
    else
        painter.setPen(Qt::NoPen);
    // The outline lies inside the widget: one pixel less each way.
    const QRect area = m_penVisible ? rect().adjusted(0, 0, -1, -1) : rect();
    if (m_shape == stCircle) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawEllipse(QRectF(area));
    } else {
        painter.drawRect(area);
    }
}

void TShape::mousePressEvent(QMouseEvent* event)
{
    // position() is in the widget's own coordinates and toPoint rounds it to whole pixels;
    // accepting the event stops it from going on to the parent.
    emit MouseDown(event->button(), event->modifiers(), event->position().toPoint());
    event->accept();
}
