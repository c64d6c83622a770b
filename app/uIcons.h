#pragma once
// The program's own artwork: a command's tool-bar and menu icon, and the
// program icon. The pictures are SVG files compiled into the program
// (app/icons/), drawn to read on light and dark palettes alike.

#include <QIcon>

// The icon of a command: the desktop theme's icon called themeName
// ("document-open") when the theme has one, else ours, ":/icons/<name>.svg"
// (name is the action's name without "ac": "FileOpen", "ViewZoomIn").
QIcon CommandIcon(const char* themeName, const char* name);

// The program icon (the window icon): the theme's "lumetta", which is the
// installed copy of ours, else ours from the program.
QIcon ProgramIcon();
