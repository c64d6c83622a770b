#pragma once
// The font dialog of the forms: face, size, bold, italic, underline,
// strike-out and colour, with a preview. Unlike QFontDialog it picks the
// colour too, and it gives back what it was given when nothing was changed,
// even a face that is not installed or a size Qt cannot show.

#include <QDialog>

#include "Graphics.h"

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLabel;

class TFontDialog : public QDialog {
    Q_OBJECT

public:
    explicit TFontDialog(QWidget* parent = nullptr);

    void SetFont(const TFont& font);
    // The font as the dialog shows it now.
    TFont Font() const;

    // Shows the dialog modally (tests answer it through the dialog hook); true
    // when the user confirmed.
    bool Execute();

    // The sixteen colours the colour list offers, in its order.
    static const TColor StandardColors[16];

private:
    void ShowPreview();
    int ColorIndex(TColor color);

    QFontComboBox* m_face = nullptr;
    QComboBox* m_size = nullptr;
    QCheckBox* m_bold = nullptr;
    QCheckBox* m_italic = nullptr;
    QCheckBox* m_underline = nullptr;
    QCheckBox* m_strikeOut = nullptr;
    QComboBox* m_color = nullptr;
    QLabel* m_preview = nullptr;
    // The size given, shown again as long as the size text reads as it did.
    int m_givenSize = 8;
};
