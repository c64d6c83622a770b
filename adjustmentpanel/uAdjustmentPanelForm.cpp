#include "uAdjustmentPanelForm.h"

#include <QApplication>
#include <QColorDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>

#include <optional>

#include "Dialogs.h"
#include "QtConvert.h"
#include "TFontDialog.h"
#include "TShape.h"
#include "TUpDown.h"
#include "uLocalization.h"
#include "uStringStorage.h"
#include "ui_uAdjustmentPanel.h"

namespace {

// The panel's two messages are English whatever the language.
const char InvalidValueMessage[] = "Invalid value entered.";
const char UnknownErrorMessage[] = "Unknown System Error. Please contact technical support.";

// Raises a flag for as long as it lives, also when an exception leaves early.
class TFlagGuard {
public:
    explicit TFlagGuard(bool& flag) : m_flag(flag) { m_flag = true; }
    ~TFlagGuard() { m_flag = false; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

private:
    bool& m_flag;
};

// The two-state pictures of the font and preview buttons (Qt draws the
// disabled state from the normal one).
QIcon FontButtonIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font("Serif");
    font.setPixelSize(14);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, -1, 16, 15), Qt::AlignCenter, QStringLiteral("A"));
    painter.fillRect(QRect(2, 14, 12, 2), QColor(0, 0, 160));
    return QIcon(pixmap);
}

QIcon PreviewButtonIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.setBrush(QColor(128, 160, 208));
    painter.drawRect(1, 3, 13, 10);
    painter.fillRect(QRect(3, 9, 9, 2), Qt::white);
    return QIcon(pixmap);
}

// A plain box with an OK button, titled like the program's other boxes.
void ShowMessageBox(QWidget* parent, const char* text)
{
    MessageBox(parent, QApplication::applicationDisplayName(), QString::fromUtf8(text), QMessageBox::NoIcon,
               QMessageBox::Ok);
}

// The colour dialog (cdColor) with color; the colour chosen, or nothing when
// it was cancelled. Tests answer it through the dialog hook.
std::optional<TColor> PickColor(QWidget* parent, TColor color)
{
    QColorDialog cdColor(ToQColor(color), parent);
    cdColor.setObjectName(QStringLiteral("cdColor"));
    TDialogAnswer answer;
    const bool confirmed = AnswerFromHook({QStringLiteral("color"), cdColor.windowTitle(), {}, QMessageBox::NoIcon,
                                           QMessageBox::Ok | QMessageBox::Cancel, &cdColor},
                                          answer)
                               ? answer.Button == QMessageBox::Ok
                               : cdColor.exec() == QDialog::Accepted;
    if (!confirmed)
        return std::nullopt;
    return ToTColor(cdColor.currentColor());
}

} // namespace

TAdjustmentPanelForm::TAdjustmentPanelForm(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::AdjustmentPanel>())
{
    ui->setupUi(this);
    SetUpControls();
    ConnectHandlers();
    FParameters.ResizeWidth = 777; // not the 800 that the width field shows, until the host writes
    // The designed state is shown consistently from the start: the frame's
    // rows disabled and hatched while "Add frame" is clear.
    UpdateControls();
    // Before anything could translate the form.
    StringStorage().StoreForm(this);
}

TAdjustmentPanelForm::~TAdjustmentPanelForm()
{
    StringStorage().ForgetForm(this);
}

void TAdjustmentPanelForm::SetUpControls()
{
    const std::pair<TUpDown*, QLineEdit*> arrows[] = {
        {ui->udUseWidth, ui->edUseWidth},         {ui->udUseHeight, ui->edUseHeight},
        {ui->udFrameWidth, ui->edFrameWidth},     {ui->udFrameHeight, ui->edFrameHeight},
        {ui->udIBorderWidth, ui->edIBorderWidth}, {ui->udOBorderWidth, ui->edOBorderWidth},
    };
    for (const auto& [upDown, field] : arrows)
        upDown->SetAssociate(field);
    ui->sbFont->setIcon(FontButtonIcon());
    ui->sbCaptionPreview->setIcon(PreviewButtonIcon());
    for (TShape* shape : {ui->shFrameColor, ui->shIBorderColor, ui->shOBorderColor})
        shape->SetBrushColor(clWhite);
    ui->Shape1->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui->tbColorSaturation->installEventFilter(this);
    ui->edCaption->installEventFilter(this);
    FixFieldHeights();
    ShowCaptionFont(clSilver);
}

void TAdjustmentPanelForm::FixFieldHeights()
{
    // A number field's natural height in the form's font; the caption field
    // keeps it even with a 72-point caption font.
    QLineEdit probe;
    probe.setFont(font());
    const int height = probe.sizeHint().height();
    for (QLineEdit* field : findChildren<QLineEdit*>())
        field->setFixedHeight(height);
}

void TAdjustmentPanelForm::ConnectHandlers()
{
    for (QCheckBox* box : findChildren<QCheckBox*>())
        connect(box, &QCheckBox::toggled, this, [this, box] { ActiveFormClick(box); });
    for (QLineEdit* field : findChildren<QLineEdit*>())
        connect(field, &QLineEdit::textChanged, this, [this, field] { ActiveFormClick(field); });
    for (QSlider* trackBar : findChildren<QSlider*>())
        connect(trackBar, &QSlider::valueChanged, this, [this, trackBar] { ActiveFormClick(trackBar); });
    connect(ui->ddLocation, &QComboBox::currentIndexChanged, this, [this] { ActiveFormClick(ui->ddLocation); });
    connect(ui->sbFont, &QToolButton::clicked, this, &TAdjustmentPanelForm::sbFontClick);
    for (TShape* shape : {ui->shFrameColor, ui->shIBorderColor, ui->shOBorderColor})
        connect(shape, &TShape::MouseDown, this, [this, shape] { shFrameColorMouseDown(shape); });
}

// ---------------------------------------------------------------- host side

WideString TAdjustmentPanelForm::Parameters() const
{
    return FParameters.ToText(psSingleImage);
}

void TAdjustmentPanelForm::SetParameters(const WideString& text)
{
    FParameters.FromText(text, psSingleImage);
    ApplyToControls();
}

void TAdjustmentPanelForm::SaveToFile(const std::filesystem::path& fileName) const
{
    FParameters.SaveToFile(fileName, psSingleImage);
}

void TAdjustmentPanelForm::LoadFromFile(const std::filesystem::path& fileName)
{
    FParameters.LoadFromFile(fileName, psSingleImage);
    ApplyToControls();
}

std::string TAdjustmentPanelForm::Language() const
{
    return Locale().LanguageName();
}

void TAdjustmentPanelForm::SetLanguage(std::string_view name)
{
    const int location = ui->ddLocation->currentIndex();
    Locale().SetLanguage(name);
    StringStorage().TranslateForm(this);
    // Replacing the list's items cleared its selection.
    const TFlagGuard updating(FUpdating);
    ui->ddLocation->setCurrentIndex(location);
}

// ---------------------------------------------------------------- transfer

void TAdjustmentPanelForm::ApplyToControls()
{
    const TParameters& p = FParameters;
    const auto number = [](TUpDown* arrows, QLineEdit* field, std::int32_t value) {
        // The arrows keep to their range; the field shows the value itself.
        arrows->SetPosition(value);
        field->setText(QString::number(value));
    };
    try {
        const TFlagGuard updating(FUpdating);
        ui->cbUseWidth->setChecked(p.UseResizeWidth);
        number(ui->udUseWidth, ui->edUseWidth, p.ResizeWidth);
        ui->cbUseHeight->setChecked(p.UseResizeHeight);
        number(ui->udUseHeight, ui->edUseHeight, p.ResizeHeight);
        ui->cbAutoRotate->setChecked(p.UseAutoRotate);
        ui->cbLevelAdjustment->setChecked(p.UseLevelAdjustment);
        ui->tbLevelAdjustment->setValue(p.AdjustmentLevel);
        ui->cbUseColorCorrection->setChecked(p.UseColorCorrection);
        ui->cbApplyVignette->setChecked(p.ApplyVignette);
        ui->tbApplyVignette->setValue(p.VignetteLevel);
        ui->cbColorSaturation->setChecked(p.BoostSaturation);
        ui->tbColorSaturation->setValue(p.SaturationLevel);
        ui->cbSharpen->setChecked(p.ApplySharpen);
        ui->tbSharpen->setValue(p.SharpenLevel);
        ui->cbNoiseReduction->setChecked(p.RemoveNoise);
        ui->tbNoiseReduction->setValue(p.NoiseLevel);
        ui->cbRevealShadows->setChecked(p.RevealShadows);
        ui->tbRevealShadows->setValue(p.ShadowsLevel);
        ui->cbCaption->setChecked(p.AddCaption);
        ui->edCaption->setText(ToQString(p.Caption));
        m_captionFont = p.CaptionFont;
        ShowCaptionFont(clSilver);
        // A placement outside the list selects no item.
        ui->ddLocation->setCurrentIndex(p.CaptionPlacement < ui->ddLocation->count() ? p.CaptionPlacement : -1);
        ui->cbAddFrame->setChecked(p.AddFrame);
        ui->cbPlaceCaptionOnFrame->setChecked(p.PlaceCaptionOnFrame);
        number(ui->udFrameWidth, ui->edFrameWidth, p.FrameWidth);
        number(ui->udFrameHeight, ui->edFrameHeight, p.FrameHeight);
        ui->shFrameColor->SetBrushColor(p.FrameFillColor);
        number(ui->udOBorderWidth, ui->edOBorderWidth, p.OuterBorderWidth);
        ui->shOBorderColor->SetBrushColor(p.OuterBorderColor);
        number(ui->udIBorderWidth, ui->edIBorderWidth, p.InnerBorderWidth);
        ui->shIBorderColor->SetBrushColor(p.InnerBorderColor);
    } catch (const std::exception&) {
        ShowMessageBox(this, UnknownErrorMessage);
    }
    UpdateControls();
}

void TAdjustmentPanelForm::ReadControls(QObject* changed)
{
    TParameters& p = FParameters;
    // The first field that holds no decimal integer stops the storing: it and
    // everything after it keep their values.
    const auto stored = [&]() -> bool {
        const auto number = [](const QLineEdit* field, std::int32_t& value) {
            const std::optional<std::int32_t> read = ReadDecimalInteger(field->text());
            if (read)
                value = *read;
            return read.has_value();
        };
        if (ui->cbUseWidth->isChecked() && !number(ui->edUseWidth, p.ResizeWidth))
            return false;
        p.UseResizeWidth = ui->cbUseWidth->isChecked();
        if (ui->cbUseHeight->isChecked() && !number(ui->edUseHeight, p.ResizeHeight))
            return false;
        p.UseResizeHeight = ui->cbUseHeight->isChecked();
        p.UseAutoRotate = ui->cbAutoRotate->isChecked();
        p.UseLevelAdjustment = ui->cbLevelAdjustment->isChecked();
        p.AdjustmentLevel = ui->tbLevelAdjustment->value();
        p.UseColorCorrection = ui->cbUseColorCorrection->isChecked();
        p.ApplyVignette = ui->cbApplyVignette->isChecked();
        p.VignetteLevel = ui->tbApplyVignette->value();
        p.BoostSaturation = ui->cbColorSaturation->isChecked();
        p.SaturationLevel = ui->tbColorSaturation->value();
        p.ApplySharpen = ui->cbSharpen->isChecked();
        p.SharpenLevel = ui->tbSharpen->value();
        p.RemoveNoise = ui->cbNoiseReduction->isChecked();
        p.NoiseLevel = ui->tbNoiseReduction->value();
        p.RevealShadows = ui->cbRevealShadows->isChecked();
        p.ShadowsLevel = ui->tbRevealShadows->value();
        p.AddCaption = ui->cbCaption->isChecked();
        p.Caption = ToUtf8(ui->edCaption->text());
        p.CaptionFont = m_captionFont;
        // No selection (-1) keeps its low 8 bits, as the placement is a byte.
        p.CaptionPlacement = static_cast<std::uint8_t>(ui->ddLocation->currentIndex());
        p.AddFrame = ui->cbAddFrame->isChecked();
        p.PlaceCaptionOnFrame = ui->cbPlaceCaptionOnFrame->isChecked();
        if (!number(ui->edFrameWidth, p.FrameWidth) || !number(ui->edFrameHeight, p.FrameHeight))
            return false;
        p.FrameFillColor = ui->shFrameColor->BrushColor();
        if (!number(ui->edOBorderWidth, p.OuterBorderWidth))
            return false;
        p.OuterBorderColor = ui->shOBorderColor->BrushColor();
        if (!number(ui->edIBorderWidth, p.InnerBorderWidth))
            return false;
        p.InnerBorderColor = ui->shIBorderColor->BrushColor();
        return true;
    };
    if (!stored()) {
        ShowMessageBox(this, InvalidValueMessage);
        if (auto* field = qobject_cast<QLineEdit*>(changed))
            field->selectAll();
    }
    FModified = true;
    UpdateControls();
}

void TAdjustmentPanelForm::UpdateControls()
{
    // 1. A width or height that is no number goes back to its previous text;
    //    that change is read again like any other.
    for (QLineEdit* field : {ui->edUseWidth, ui->edUseHeight})
        if (!ReadDecimalInteger(field->text()) && field->isUndoAvailable())
            field->undo();
    // 2. The size rows follow their check boxes.
    for (QWidget* control : {static_cast<QWidget*>(ui->edUseWidth), static_cast<QWidget*>(ui->udUseWidth),
                             static_cast<QWidget*>(ui->lbPixels1)})
        control->setEnabled(ui->cbUseWidth->isChecked());
    for (QWidget* control : {static_cast<QWidget*>(ui->edUseHeight), static_cast<QWidget*>(ui->udUseHeight),
                             static_cast<QWidget*>(ui->lbPixels2)})
        control->setEnabled(ui->cbUseHeight->isChecked());
    // 3. Each track bar follows its check box; colour correction goes with the levels.
    ui->tbLevelAdjustment->setEnabled(ui->cbLevelAdjustment->isChecked());
    ui->cbUseColorCorrection->setEnabled(ui->cbLevelAdjustment->isChecked());
    ui->tbColorSaturation->setEnabled(ui->cbColorSaturation->isChecked());
    ui->tbRevealShadows->setEnabled(ui->cbRevealShadows->isChecked());
    ui->tbNoiseReduction->setEnabled(ui->cbNoiseReduction->isChecked());
    ui->tbApplyVignette->setEnabled(ui->cbApplyVignette->isChecked());
    ui->tbSharpen->setEnabled(ui->cbSharpen->isChecked());
    // 4. The caption row follows the font button, which follows "Add Caption".
    ui->sbFont->setEnabled(ui->cbCaption->isChecked());
    const bool caption = ui->sbFont->isEnabled();
    for (QWidget* control : {static_cast<QWidget*>(ui->edCaption), static_cast<QWidget*>(ui->sbCaptionPreview),
                             static_cast<QWidget*>(ui->lbLocation), static_cast<QWidget*>(ui->ddLocation)})
        control->setEnabled(caption);
    // 5.
    ui->cbPlaceCaptionOnFrame->setEnabled(caption && ui->cbAddFrame->isChecked());
    // 6. On the frame, the caption is typed on the frame's colour.
    const bool onFrame = ui->cbPlaceCaptionOnFrame->isChecked() && ui->cbAddFrame->isChecked();
    ShowCaptionFont(onFrame ? ui->shFrameColor->BrushColor() : clSilver);
    // 7. and 8. The frame's rows follow "Add frame"; the colours are hatched when it is off.
    const bool frame = ui->cbAddFrame->isChecked();
    // Everything in the group but its check box: nine labels, four fields,
    // four arrows and three colour shapes.
    for (QWidget* control : ui->gbFrame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (control != ui->cbAddFrame)
            control->setEnabled(frame);
    for (TShape* shape : {ui->shFrameColor, ui->shIBorderColor, ui->shOBorderColor})
        shape->SetBrushStyle(frame ? Qt::SolidPattern : Qt::DiagCrossPattern);
}

void TAdjustmentPanelForm::ActiveFormClick(QObject* sender)
{
    if (!FUpdating)
        ReadControls(sender);
}

// ---------------------------------------------------------------- handlers

void TAdjustmentPanelForm::sbFontClick()
{
    TFontDialog fdFont(this);
    fdFont.SetFont(m_captionFont);
    if (!fdFont.Execute())
        return;
    m_captionFont = fdFont.Font();
    ReadControls(ui->sbFont);
}

void TAdjustmentPanelForm::shFrameColorMouseDown(TShape* shape)
{
    std::optional<TColor> chosen = PickColor(this, shape->BrushColor());
    if (!chosen)
        return;
    shape->SetBrushColor(*chosen);
    if (shape == ui->shFrameColor && ui->cbPlaceCaptionOnFrame->isChecked())
        ShowCaptionFont(*chosen);
    ReadControls(shape);
}

void TAdjustmentPanelForm::ShowCaptionFont(TColor background)
{
    QLineEdit* field = ui->edCaption;
    field->setFont(ToQFont(m_captionFont));
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, ToQColor(background));
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::Text, ToQColor(m_captionFont.Color));
    field->setPalette(palette);
}

void TAdjustmentPanelForm::PlaceSaturationMark()
{
    const QRect bar = ui->tbColorSaturation->geometry();
    ui->Shape1->setGeometry(bar.left() + 6, bar.bottom() - 2, 7, 7);
    ui->Shape1->raise();
}

bool TAdjustmentPanelForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->edCaption && event->type() == QEvent::KeyPress
        && !static_cast<QKeyEvent*>(event)->text().isEmpty()) {
        // edCaptionKeyPress: before the key takes effect, so the hint shows
        // the caption as it was before the last key.
        ui->edCaption->setToolTip(ui->edCaption->text());
    } else if (watched == ui->tbColorSaturation && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        PlaceSaturationMark();
    }
    return QWidget::eventFilter(watched, event);
}

void TAdjustmentPanelForm::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        FixFieldHeights();
    QWidget::changeEvent(event);
}
