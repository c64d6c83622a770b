// The desktop entry offers Lumetta for exactly the files its Open dialog
// offers: each extension of "All graphics" leads through shared-mime-info's
// glob table to a type the entry lists, and each listed type has an
// extension there. Camera files this LibRaw cannot decode stay out.

#include "uFileDialogs.h"

#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <map>
#include <set>

#include <gtest/gtest.h>

namespace {

// Extensions of the Open dialog that the desktop must not send to us.
const std::set<QString> ExtensionsLeftOut = {
    QStringLiteral("x3f"), // Sigma: LibRaw cannot decode these files yet
};

QString SourceFile(const char* relative)
{
    return QString::fromLocal8Bit(qgetenv("LUMETTA_SOURCE_DIR")) + QLatin1Char('/') + QString::fromLatin1(relative);
}

// The MimeType list of the entry's main group.
QStringList EntryMimeTypes()
{
    QFile file(SourceFile("app/lumetta.desktop"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1String("MimeType=")))
            return line.mid(9).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    return {};
}

// The extensions ("nef") of the Open dialog's first entry, "All graphics".
QStringList OpenDialogExtensions()
{
    const QStringList parts = QString::fromLatin1(OpenPictureFilter).split(QLatin1Char('|'));
    QStringList extensions;
    for (const QString& pattern : parts.value(1).split(QLatin1Char(';'), Qt::SkipEmptyParts))
        extensions << pattern.mid(2).toLower();
    return extensions;
}

// shared-mime-info's plain "*.ext" globs: extension -> types, type -> extensions.
struct TGlobs {
    std::map<QString, QSet<QString>> TypesOf;
    std::map<QString, QSet<QString>> ExtensionsOf;
};

TGlobs ReadGlobs(const QString& path)
{
    TGlobs globs;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return globs;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('#')))
            continue;
        // weight:type:glob[:flags]
        const QStringList fields = line.split(QLatin1Char(':'));
        if (fields.size() < 3 || !fields[2].startsWith(QLatin1String("*.")))
            continue;
        const QString extension = fields[2].mid(2).toLower();
        if (extension.contains(QLatin1Char('*')) || extension.contains(QLatin1Char('.')))
            continue;
        globs.TypesOf[extension].insert(fields[1]);
        globs.ExtensionsOf[fields[1]].insert(extension);
    }
    return globs;
}

class DesktopEntry : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_globs = ReadGlobs(QStringLiteral("/usr/share/mime/globs2"));
        ASSERT_FALSE(m_globs.TypesOf.empty()) << "/usr/share/mime/globs2 is missing (shared-mime-info)";
        m_types = EntryMimeTypes();
        ASSERT_FALSE(m_types.isEmpty()) << "app/lumetta.desktop has no MimeType list";
        m_extensions = OpenDialogExtensions();
        ASSERT_GE(m_extensions.size(), 10) << OpenPictureFilter;
    }
    TGlobs m_globs;
    QStringList m_types;
    QStringList m_extensions;
};

TEST_F(DesktopEntry, ListsATypeForEveryExtensionTheOpenDialogOffers)
{
    for (const QString& extension : m_extensions) {
        const QSet<QString> types = m_globs.TypesOf[extension];
        const bool listed = std::any_of(types.begin(), types.end(), [&](const QString& t) { return m_types.contains(t); });
        if (ExtensionsLeftOut.count(extension))
            EXPECT_FALSE(listed) << "*." << extension.toStdString() << " is left out, yet its type is listed";
        else
            EXPECT_TRUE(listed) << "no listed type has *." << extension.toStdString() << " (shared-mime-info: "
                                << QStringList(types.values()).join(QLatin1Char(',')).toStdString() << ")";
    }
}

TEST_F(DesktopEntry, ListsNoTypeTheOpenDialogDoesNotOffer)
{
    for (const QString& type : m_types) {
        const QSet<QString> extensions = m_globs.ExtensionsOf[type];
        const bool offered = std::any_of(extensions.begin(), extensions.end(), [&](const QString& e) {
            return m_extensions.contains(e) && !ExtensionsLeftOut.count(e);
        });
        EXPECT_TRUE(offered) << type.toStdString() << " has no extension of the Open dialog (shared-mime-info: "
                             << QStringList(extensions.values()).join(QLatin1Char(',')).toStdString() << ")";
    }
    EXPECT_EQ(QSet<QString>(m_types.begin(), m_types.end()).size(), m_types.size()) << "a type is listed twice";
}

} // namespace
