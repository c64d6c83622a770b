#pragma once
// Up-down arrows for a number field: each click on an arrow (or Up/Down typed
// in the field) takes the number the field shows, or the arrows' own position
// when the field holds no number, moves it by one step, keeps it within the
// range and writes it back into the field. The field itself is free: it may
// show a value outside the range, or a text that is no number at all.

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>

class QToolButton;

// A decimal integer as a number field holds it: an optional "-" and digits,
// within 32 bits. No blanks, no "+", no other digits, no wrap-around.
std::optional<std::int32_t> ReadDecimalInteger(const QString& text);

class TUpDown : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int minimum READ Min WRITE SetMin)
    Q_PROPERTY(int maximum READ Max WRITE SetMax)
    Q_PROPERTY(int increment READ Increment WRITE SetIncrement)
    Q_PROPERTY(int position READ Position WRITE SetPosition)
    Q_PROPERTY(bool thousands READ Thousands WRITE SetThousands)

public:
    explicit TUpDown(QWidget* parent = nullptr);

    // The field the arrows serve; its Up and Down keys step too. Its text is
    // set from the position at once.
    void SetAssociate(QLineEdit* field);
    QLineEdit* Associate() const { return m_associate; }

    int Min() const { return m_min; }
    void SetMin(int value);
    int Max() const { return m_max; }
    void SetMax(int value);
    int Increment() const { return m_increment; }
    void SetIncrement(int value) { m_increment = value; }
    // Kept within Min..Max; the field shows it.
    int Position() const { return m_position; }
    void SetPosition(int value);
    // Thousands separators in the field's text (off in every form here).
    bool Thousands() const { return m_thousands; }
    void SetThousands(bool on) { m_thousands = on; }

    // What a click on an arrow does: steps up for a positive direction, down
    // for a negative one.
    void Step(int direction);

    QSize sizeHint() const override;

signals:
    // After a step, with the new position.
    void Changed(int position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowPosition();

    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
    QPointer<QLineEdit> m_associate;
    int m_min = 0;
    int m_max = 100;
    int m_increment = 1;
    int m_position = 0;
    bool m_thousands = true;
};
