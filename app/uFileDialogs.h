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

class TFileDialog {
public:
    enum TKind { fdOpen, fdSave };

    TFileDialog(TKind kind, const char* filter, QString defaultExt = {});

    TKind Kind() const { return m_kind; }
    const char* Filter() const { return m_filter; }

    // The entry selected, from 1; 0 (or a number out of range) selects the first.
    int FilterIndex() const { return m_filterIndex; }
    void SetFilterIndex(int index) { m_filterIndex = index; }
    // Where the dialog starts when FileName names no folder.
    QString InitialDir() const { return m_initialDir; }
    void SetInitialDir(const QString& folder) { m_initialDir = folder; }
    // The file proposed, and after Execute the file chosen (full path).
    QString FileName() const { return m_fileName; }
    void SetFileName(const QString& file) { m_fileName = file; }

    // Shows the dialog (an open dialog takes existing files only, a save
    // dialog confirms overwriting). On confirmation FileName and FilterIndex
    // are the user's and true comes back. A chosen name without extension gets
    // the selected entry's extension, or the default extension when the entry
    // has none of its own ("*.*"); an open dialog leaves a name that exists.
    bool Execute(QWidget* parent);

private:
    QString Extended(const QString& file) const;

    TKind m_kind;
    const char* m_filter;
    QString m_defaultExt; // without the dot
    int m_filterIndex = 0;
    QString m_initialDir;
    QString m_fileName;
};
