#pragma once
// The adjustment panel's form: the controls of the single-picture settings
// (the Designer form uAdjustmentPanel.ui, object name "AdjustmentPanel"), the
// parameter set they edit, and the transfer between the two. Every change in
// a control is read back into the parameter set at once, so the set always
// mirrors what the user last entered; the host's writes go the other way.

#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "Graphics.h"
#include "WideString.h"
#include "uParameters.h"

namespace Ui {
class AdjustmentPanel;
}
class TShape;

class TAdjustmentPanelForm : public QWidget {
    Q_OBJECT

public:
    explicit TAdjustmentPanelForm(QWidget* parent = nullptr);
    ~TAdjustmentPanelForm() override;

    // The parameter text (single-image group) of the parameter set; never read
    // from the controls.
    WideString Parameters() const;
    // Applies the single-image group of text to the parameter set and shows it
    // in the controls. Modified is left as it was. Throws when the text
    // cannot be applied; the controls are then untouched.
    void SetParameters(const WideString& text);
    // The single-image group to a settings file; throws when it cannot be written.
    void SaveToFile(const std::filesystem::path& fileName) const;
    // A settings file's single-image group, shown in the controls; throws when
    // it cannot be read, and nothing changes then.
    void LoadFromFile(const std::filesystem::path& fileName);

    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }

    // The module's language name.
    std::string Language() const;
    // Switches the module's language and retranslates the form; the caption
    // location keeps its selection, and neither Modified nor the parameter set
    // change. Throws when the language file cannot be read.
    void SetLanguage(std::string_view name);

    // The caption's font as the parameter set holds it, which the caption
    // field shows as nearly as Qt can.
    const TFont& CaptionFont() const { return m_captionFont; }

    // Handlers of the form's events (public so that tests can name them).
    // Every change in a control: ReadControls unless the form is being filled.
    void ActiveFormClick(QObject* sender);
    // The font button: the font dialog with the caption font; confirmed, the
    // caption field takes the chosen font and the settings are read.
    void sbFontClick();
    // A press on a colour shape: the colour dialog with its colour; confirmed,
    // the shape takes the chosen colour and the settings are read.
    void shFrameColorMouseDown(TShape* shape);

    // Reads every control into the parameter set in the order of the
    // correspondence table; changed is the control that changed.
    void ReadControls(QObject* changed);
    // Enables and colours the controls by the state of the check boxes.
    void UpdateControls();
    // Shows the parameter set in the controls.
    void ApplyToControls();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ConnectHandlers();
    void SetUpControls();
    // Every edit field keeps the height of a number field in the form's font,
    // whatever font it shows.
    void FixFieldHeights();
    // The caption field shows m_captionFont and the given background.
    void ShowCaptionFont(TColor background);
    // Places the grey dot under the saturation track bar's left end.
    void PlaceSaturationMark();

    std::unique_ptr<Ui::AdjustmentPanel> ui;
    TParameters FParameters;
    bool FModified = false;
    bool FUpdating = false;
    // Kept beside edCaption, because a QFont cannot hold every font a
    // parameter text may name (a size of 0, a face that is not installed).
    TFont m_captionFont;
};
