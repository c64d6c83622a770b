#pragma once
// The main window's file dialogs (pictures to open and save, settings files)
// with the design's filter texts. A dialog keeps its file name, folder and
// filter index between runs the way the window's dialog components do, and
// asks the dialog hook first (Kind "open" or "save"), so tests answer it.

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>

class QWidget;

// The filter texts: description "|" patterns, entries joined by "|".
extern const char OpenPictureFilter[];
extern const char SavePictureFilter[];
extern const char SettingsFilter[];

// The pattern of entry index (from 1) of filter without its first character:
// ".jpg" for the save filter and 1, ".tif" for 2, "" for 0 or beyond the end.
std::string FilterExtension(std::string_view filter, int index);

// filter as Qt name filters, one per entry: "TIFF Bitmap (TIF;TIFF) (*.[tT][iI][fF] *.[tT][iI][fF][fF])".
// The patterns match without regard to case in any dialog (cameras write
// IMG_0001.JPG), and "*.*" becomes "*" (every file, also one without a dot).
QStringList QtNameFilters(std::string_view filter);

// The name the save command proposes: folder (ending in "/") followed by the
// Original's file name with its extension replaced by FilterExtension of the
// save filter and filterIndex (none for 0).
QString ProposedSaveName(const QString& folder, const QString& original, int filterIndex);

// What a file dialog remembers between two uses: the folder it opens in, the
// chosen filter (the design's index: 1 is the first entry, 0 selects it too)
// and the file last chosen in it (empty until one was).
struct TFileDialogState {
    QString InitialDir;
    int FilterIndex = 0;
    QString FileName;
};

enum class TFileDialogKind { Open, Save };

// Shows a file dialog with filter, starting at state's file name (in its
// InitialDir when the name has no folder) and filter. An open dialog takes
// existing files only; a save dialog confirms overwriting. On confirmation
// state's FileName (full path) and FilterIndex are the user's and true comes
// back; otherwise state stays. A chosen name without extension gets the
// selected entry's extension, or defaultExt (without dot) when the entry has
// none of its own ("*.*"); an open dialog leaves a name that exists. Asks the
// dialog hook first (Kind "open" or "save", the dialog given to it).
bool ExecuteFileDialog(QWidget* parent, TFileDialogKind kind, const char* filter, TFileDialogState& state,
                       const QString& defaultExt = {});
