#include "uIcons.h"

#include <QString>

// The icons live in a resource compiled into this static library; a program
// links only the objects it references, so the resource is registered by name
// here, where every use of it passes. Q_INIT_RESOURCE declares the resource's
// function in the enclosing namespace, so this stays in the global one.
static void RegisterIconResource()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)registered;
}

QIcon CommandIcon(const char* themeName, const char* name)
{
    RegisterIconResource();
    return QIcon::fromTheme(QString::fromLatin1(themeName),
                            QIcon(QStringLiteral(":/icons/") + QString::fromLatin1(name) + QStringLiteral(".svg")));
}

QIcon ProgramIcon()
{
    return CommandIcon("lumetta", "lumetta");
}
