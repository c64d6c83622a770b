/*
 * Turns the design's "|"-separated filter texts into Qt name filters and runs a QFileDialog over a
 * TFileDialogState. ExecuteFileDialog converts the filter with QtNameFilters and selects the
 * remembered entry. It keeps the dialog's default suffix tied to the chosen entry through
 * FilterExtension, and asks the dialog hook before it shows the dialog. After a confirmation,
 * FilterIndexOf maps the dialog's filter back to the design's index, and Extended gives a name
 * without extension the entry's extension or defaultExt. ProposedSaveName uses the same
 * FilterExtension on the save filter.
 */
#include "uFileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "Dialogs.h"
#include "QtConvert.h"

// Entries alternate description and pattern list, and the patterns of one entry are split by ";".
// Indexes count entries from 1, so the patterns of entry n are the text after the (2n-1)th "|".
const char OpenPictureFilter[] =
    "All graphics|*.tif;*.tiff;*.jpg;*.jpeg;*.jpe;*.pcx;*.bmp;*.png;*.NEF;*.MRW;*.ORF;*.RAF;*.DCR;*.SRF;*.PEF;*.X3F;"
    "*.RAW;*.CRW;*.CR2|TIFF Bitmap (TIF;TIFF)|*.tif;*.tiff|JPEG Bitmap (JPG;JPEG;JPE)|*.jpg;*.jpeg;*.jpe|Windows Bitmap "
    "(BMP)|*.bmp|Portable Network Graphics (PNG)|*.png|All RAW formats|*.NEF;*.MRW;*.ORF;*.RAF;*.SRF;*.PEF;*.X3F;*.RAW;"
    "*.CRW;*.CR2|All files|*.*";
const char SavePictureFilter[] =
    "JPEG Bitmap (JPG)|*.jpg|TIFF Bitmap (TIF)|*.tif|Portable Network Graphics (PNG)|*.png|Windows Bitmap (BMP)|*.bmp";
const char SettingsFilter[] = "Photo Adjustment Settings (*.ini)|*.ini|All Files (*.*)|*.*";

namespace {

// A glob pattern that matches whatever the case of its letters: "*.[nN][eE][fF]".
QString CaseBlind(const QString& pattern)
{
    // Handled before the loop: "*.*" has no letters and would otherwise stay "*.*", which needs a
    // dot in the name.
    if (pattern == QLatin1String("*.*"))
        return QStringLiteral("*");
    QString blind;
    for (const QChar c : pattern) {
        // Only characters with two different cases are bracketed, so "*.Jpg" gives
        // "*.[jJ][pP][gG]", while "*", "." and digits pass unchanged.
        if (c.toLower() != c.toUpper())
            blind += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        else
            blind += c;
    }
    return blind;
}

// The entry (from 1) of the name filter a dialog reports as selected: the
// whole filter, or its description alone when the details are hidden; 0 when
// none.
int FilterIndexOf(const QStringList& filters, const QString& selected)
{
    // With HideNameFilterDetails the dialog may report only "JPEG Bitmap (JPG)". left() up to the
    // last " (" recovers that description from the full filter, so both spellings match. A filter
    // without " (" gives left(-1), which is the whole string.
    for (qsizetype i = 0; i < filters.size(); ++i)
        if (selected == filters[i] || selected == filters[i].left(filters[i].lastIndexOf(QStringLiteral(" ("))))
            return int(i) + 1;
    // The callers treat 0 as "keep your own choice".
    return 0;
}

} // namespace

std::string FilterExtension(std::string_view filter, int index)
{
    // Counts "|" while walking the text. For the save filter and index 2 the target is 3
    // separators, so "*.tif" is collected until the fourth "|". An entry with several patterns is
    // collected whole: OpenPictureFilter with index 2 gives ".tif;*.tiff". Index 0 targets -1 and
    // collects nothing.
    std::string collected;
    int separators = 0;
    for (const char c : filter) {
        if (c == '|')
            ++separators;
        else if (separators == 2 * index - 1)
            collected += c;
    }
    // substr(1) drops the leading "*". An empty result is returned as it is, because substr(1) on
    // an empty string would throw.
    return collected.empty() ? collected : collected.substr(1);
}

QStringList QtNameFilters(std::string_view filter)
{
    // The i + 1 < size test drops a trailing description that has no pattern part.
    const QStringList parts = ToQString(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        // SkipEmptyParts ignores a trailing or doubled ";" in a pattern list.
        for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts))
            patterns << CaseBlind(pattern);
        filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters;
}

QString ProposedSaveName(const QString& folder, const QString& original, int filterIndex)
{
    // Only the file name of the Original is kept. Its folder is replaced by folder, which must
    // already end in "/".
    QString name = QFileInfo(original).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Cuts at the last dot, so "a.b.jpg" keeps "a.b". A name without a dot stays whole.
    if (dot >= 0)
        name.truncate(dot);
    // An index of 0, or one beyond the entries, adds no extension, which leaves the bare name.
    return folder + name + ToQString(FilterExtension(SavePictureFilter, filterIndex));
}

namespace {

QString Extended(const QString& file, TFileDialogKind kind, const char* filter, int filterIndex,
                 const QString& defaultExt)
{
    const QFileInfo info(file);
    // The name stays as chosen when it already has a suffix, when it names no file (an empty file
    // name, such as a path ending in "/"), or when an open dialog picked an existing file that has
    // no extension.
    if (!info.suffix().isEmpty() || info.fileName().isEmpty() || (kind == TFileDialogKind::Open && info.exists()))
        return file;
    const QString own = ToQString(FilterExtension(filter, filterIndex));
    // Only a single plain pattern is appended. ".jpg" passes, while ".*" from "*.*" and
    // ".tif;*.tiff" contain "*", and an empty result is too short.
    if (own.size() > 1 && !own.contains(QLatin1Char('*')))
        return file + own;
    // defaultExt comes without its dot, so the dot is added here.
    return defaultExt.isEmpty() ? file : file + QLatin1Char('.') + defaultExt;
}

} // namespace

bool ExecuteFileDialog(QWidget* parent, TFileDialogKind kind, const char* filter, TFileDialogState& state,
                       const QString& defaultExt)
{
    const bool open = kind == TFileDialogKind::Open;
    const QStringList filters = QtNameFilters(filter);
    // Any index out of range, including the 0 of a fresh state, selects the first entry.
    const int selected = state.FilterIndex >= 1 && state.FilterIndex <= filters.size() ? state.FilterIndex : 1;
    // A FileName equal to its own file-name part has no folder. Only such a name is joined with
    // InitialDir to make the hook's start text.
    const bool hasFolder = QFileInfo(state.FileName).fileName() != state.FileName;
    const QString start = hasFolder || state.InitialDir.isEmpty() ? state.FileName
                                                                  : QDir(state.InitialDir).filePath(state.FileName);

    QFileDialog dialog(parent);
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // The descriptions name the formats; the case-blind patterns are not for reading.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(filters);
    // value() yields an empty string instead of failing when there are no filters.
    dialog.selectNameFilter(filters.value(selected - 1));
    if (hasFolder)
        dialog.setDirectory(QFileInfo(state.FileName).absolutePath());
    else if (!state.InitialDir.isEmpty())
        dialog.setDirectory(state.InitialDir);
    // selectFile gets the bare name, because the folder was set just above.
    if (!state.FileName.isEmpty())
        dialog.selectFile(QFileInfo(state.FileName).fileName());
    // The name the user typed gets the chosen type's extension before the
    // dialog asks whether to replace that file.
    const auto followFilter = [&](const QString& nameFilter) {
        const QString own = ToQString(FilterExtension(filter, FilterIndexOf(filters, nameFilter)));
        // Runs again for every filter the user picks, so the suffix that Qt adds to a typed name
        // is that entry's extension. It is defaultExt for entries like "*.*" or an entry with
        // several patterns.
        dialog.setDefaultSuffix(own.size() > 1 && !own.contains(QLatin1Char('*')) ? own.mid(1) : defaultExt);
    };
    // Called by hand so that the initially selected filter sets the suffix too.
    followFilter(dialog.selectedNameFilter());
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, followFilter);

    QString chosen;
    TDialogAnswer answer;
    if (AnswerFromHook({open ? QStringLiteral("open") : QStringLiteral("save"), dialog.windowTitle(), start,
                        QMessageBox::NoIcon, QMessageBox::Ok | QMessageBox::Cancel, &dialog},
                       answer)) {
        // A hook answer counts as a confirmation only with Ok and a non-empty name. Otherwise
        // state is left untouched.
        if (answer.Button != QMessageBox::Ok || answer.Text.isEmpty())
            return false;
        chosen = answer.Text;
    } else {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        chosen = dialog.selectedFiles().constFirst();
    }
    // The dialog's filter is also read after a hook answer, where it is still the preselected one.
    // A 0 from FilterIndexOf keeps the starting entry.
    const int index = FilterIndexOf(filters, dialog.selectedNameFilter());
    state.FilterIndex = index > 0 ? index : selected;
    // The extension is added after either path, so a hook's answer gets the same treatment that
    // setDefaultSuffix gives a typed name.
    state.FileName = Extended(chosen, kind, filter, state.FilterIndex, defaultExt);
    return true;
}
