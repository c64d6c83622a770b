#include "TUpDown.h"

#include <QKeyEvent>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>

std::optional<std::int32_t> ReadDecimalInteger(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    std::int32_t value = 0;
    // from_chars takes exactly an optional "-" and ASCII digits, and reports a
    // value beyond 32 bits instead of wrapping it.
    const auto [stop, error] = std::from_chars(begin, end, value, 10);
    if (bytes.isEmpty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

TUpDown::TUpDown(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QToolButton** button : {&m_up, &m_down}) {
        *button = new QToolButton(this);
        (*button)->setArrowType(button == &m_up ? Qt::UpArrow : Qt::DownArrow);
        (*button)->setAutoRepeat(true);
        // Like the field's own arrows elsewhere: they never take the focus.
        (*button)->setFocusPolicy(Qt::NoFocus);
        (*button)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        layout->addWidget(*button);
    }
    connect(m_up, &QToolButton::clicked, this, [this] { Step(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { Step(-1); });
    setFocusPolicy(Qt::NoFocus);
}

void TUpDown::SetAssociate(QLineEdit* field)
{
    if (m_associate)
        m_associate->removeEventFilter(this);
    m_associate = field;
    if (m_associate) {
        m_associate->installEventFilter(this);
        ShowPosition();
    }
    updateGeometry();
}

void TUpDown::SetMin(int value)
{
    m_min = value;
    m_position = std::max(m_position, m_min);
}

void TUpDown::SetMax(int value)
{
    m_max = value;
    m_position = std::min(m_position, m_max);
}

void TUpDown::SetPosition(int value)
{
    m_position = std::clamp(value, m_min, std::max(m_min, m_max));
    ShowPosition();
}

void TUpDown::Step(int direction)
{
    if (direction == 0)
        return;
    QString text = m_associate ? m_associate->text() : QString();
    if (m_thousands)
        text.remove(QLocale().groupSeparator());
    const std::optional<std::int32_t> shown = ReadDecimalInteger(text);
    // 64 bits, so that a field near the 32-bit limit cannot overflow the step.
    const std::int64_t from = shown ? *shown : m_position;
    const std::int64_t to = from + (direction > 0 ? m_increment : -std::int64_t(m_increment));
    m_position = static_cast<int>(std::clamp<std::int64_t>(to, m_min, std::max(m_min, m_max)));
    ShowPosition();
    emit Changed(m_position);
}

void TUpDown::ShowPosition()
{
    if (!m_associate)
        return;
    const QString text = m_thousands ? QLocale().toString(m_position) : QString::number(m_position);
    if (m_associate->text() != text)
        m_associate->setText(text);
}

QSize TUpDown::sizeHint() const
{
    return {17, m_associate ? m_associate->sizeHint().height() : 21};
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: while the field is being destroyed its events still
    // pass here, and reading the pointer to it then casts a half-destroyed object.
    if (event->type() == QEvent::KeyPress && watched == m_associate && isEnabled()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
