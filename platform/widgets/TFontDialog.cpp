/*
 * Builds a modal font dialog: a face combo box, an editable size list, four style check boxes and
 * a colour list, with a label that previews the current choice. SetFont loads the controls and
 * Font reads them back. Every control's change signal calls ShowPreview, which rebuilds a TFont
 * through Font and applies it to the label. The colour list stores each TColor as item data, so
 * the colour is found by data, not by name. Execute first asks the dialog hook for an answer and
 * shows the dialog only when the hook gives none.
 */
#include "TFontDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Dialogs.h"
#include "QtConvert.h"

namespace {

// Same order as StandardColors: name i labels colour i.
const char* const ColorNames[16] = {"Black", "Maroon", "Green", "Olive", "Navy",    "Purple", "Teal", "Gray",
                                    "Silver", "Red",   "Lime",  "Yellow", "Blue", "Fuchsia", "Aqua", "White"};

// A 24 x 12 swatch with a one-pixel black outline drawn on its last row and column (23, 11), so a
// white or light colour still stands out in the list.
QIcon ColorIcon(TColor color)
{
    QPixmap pixmap(24, 12);
    pixmap.fill(ToQColor(color));
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, 23, 11);
    return QIcon(pixmap);
}

} // namespace

const TColor TFontDialog::StandardColors[16] = {
    RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0), RGB(128, 128, 0), RGB(0, 0, 128),   RGB(128, 0, 128),
    RGB(0, 128, 128),   RGB(128, 128, 128), RGB(192, 192, 192), RGB(255, 0, 0), RGB(0, 255, 0), RGB(255, 255, 0),
    RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};

TFontDialog::TFontDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Font"));
    m_face = new QFontComboBox(this);
    m_size = new QComboBox(this);
    m_size->setEditable(true);
    for (int size : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
        m_size->addItem(QString::number(size));
    // Only whole numbers from 1 to 1638 are accepted in the size box; every preset size lies
    // inside that range.
    m_size->setValidator(new QIntValidator(1, 1638, m_size));
    m_bold = new QCheckBox(QStringLiteral("Bold"), this);
    m_italic = new QCheckBox(QStringLiteral("Italic"), this);
    m_underline = new QCheckBox(QStringLiteral("Underline"), this);
    m_strikeOut = new QCheckBox(QStringLiteral("Strikeout"), this);
    m_color = new QComboBox(this);
    for (int i = 0; i < 16; ++i)
        m_color->addItem(ColorIcon(StandardColors[i]), QString::fromLatin1(ColorNames[i]), StandardColors[i]);
    m_preview = new QLabel(QStringLiteral("AaBbYyZz"), this);
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setMinimumSize(200, 60);
    m_preview->setAutoFillBackground(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Font:"), m_face);
    form->addRow(QStringLiteral("Size:"), m_size);
    form->addRow(QStringLiteral("Color:"), m_color);
    auto* styles = new QHBoxLayout;
    for (QCheckBox* box : {m_bold, m_italic, m_underline, m_strikeOut})
        styles->addWidget(box);
    auto* sample = new QGroupBox(QStringLiteral("Sample"), this);
    auto* sampleLayout = new QVBoxLayout(sample);
    sampleLayout->addWidget(m_preview);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(styles);
    layout->addWidget(sample);
    layout->addWidget(buttons);

    // editTextChanged fires for typing and for picking an entry, so the preview follows both.
    connect(m_face, &QComboBox::editTextChanged, this, &TFontDialog::ShowPreview);
    connect(m_size, &QComboBox::editTextChanged, this, &TFontDialog::ShowPreview);
    connect(m_color, &QComboBox::currentIndexChanged, this, &TFontDialog::ShowPreview);
    for (QCheckBox* box : {m_bold, m_italic, m_underline, m_strikeOut})
        connect(box, &QCheckBox::toggled, this, &TFontDialog::ShowPreview);
    // Named as the forms name their controls, so that a test's dialog hook
    // can find and set them as a user would.
    const std::pair<QWidget*, const char*> names[] = {
        {m_face, "ddFace"},           {m_size, "ddSize"},     {m_bold, "cbBold"},    {m_italic, "cbItalic"},
        {m_underline, "cbUnderline"}, {m_strikeOut, "cbStrikeOut"}, {m_color, "ddColor"}, {m_preview, "lbPreview"}};
    for (const auto& [widget, name] : names)
        widget->setObjectName(QString::fromLatin1(name));
    // Loads default values so the controls, m_givenSize and the preview agree from the start.
    SetFont(TFont{});
}

int TFontDialog::ColorIndex(TColor color)
{
    int index = m_color->findData(color);
    if (index < 0) {
        // A colour outside the list is offered as it is, at the end.
        m_color->addItem(ColorIcon(color), QStringLiteral("Custom"), color);
        index = m_color->count() - 1;
    }
    return index;
}

void TFontDialog::SetFont(const TFont& font)
{
    // The face's text, not the nearest installed face, so that a face that is
    // missing here comes back unchanged.
    m_face->setEditText(ToQString(font.Name));
    // Kept so that Font can give this size back when the size text does not parse, for example
    // after the user clears the box.
    m_givenSize = font.Size;
    m_size->setEditText(QString::number(font.Size));
    m_bold->setChecked(font.Style.Contains(fsBold));
    m_italic->setChecked(font.Style.Contains(fsItalic));
    m_underline->setChecked(font.Style.Contains(fsUnderline));
    m_strikeOut->setChecked(font.Style.Contains(fsStrikeOut));
    // Setting each control fires its signal and ShowPreview runs several times mid-load; the call
    // below still repaints once when nothing changed and no signal fired.
    m_color->setCurrentIndex(ColorIndex(font.Color));
    ShowPreview();
}

TFont TFontDialog::Font() const
{
    TFont font;
    // Trimmed, so spaces typed around a face name are not kept in it.
    font.Name = ToUtf8(m_face->currentText().trimmed());
    bool ok = false;
    const int size = m_size->currentText().trimmed().toInt(&ok);
    font.Size = ok ? size : m_givenSize;
    // The item data is the TColor stored by addItem; a 0x00BBGGRR value fits in an int.
    font.Color = m_color->currentData().toInt();
    // Cleared first, so that only the boxes checked now set styles.
    font.Style = {};
    if (m_bold->isChecked())
        font.Style.Include(fsBold);
    if (m_italic->isChecked())
        font.Style.Include(fsItalic);
    if (m_underline->isChecked())
        font.Style.Include(fsUnderline);
    if (m_strikeOut->isChecked())
        font.Style.Include(fsStrikeOut);
    return font;
}

void TFontDialog::ShowPreview()
{
    const TFont font = Font();
    // A QFont has no colour, so the text colour goes through the label's WindowText palette role
    // instead.
    m_preview->setFont(ToQFont(font));
    QPalette palette = m_preview->palette();
    palette.setColor(QPalette::WindowText, ToQColor(font.Color));
    m_preview->setPalette(palette);
}

bool TFontDialog::Execute()
{
    TDialogAnswer answer;
    // The hook receives a font request with this title and Ok and Cancel buttons. When it answers,
    // its button stands in for the user's choice and the dialog is not shown.
    if (AnswerFromHook({QStringLiteral("font"), windowTitle(), {}, QMessageBox::NoIcon,
                        QMessageBox::Ok | QMessageBox::Cancel, this},
                       answer))
        return answer.Button == QMessageBox::Ok;
    // Blocks until the button box calls accept or reject.
    return exec() == QDialog::Accepted;
}
