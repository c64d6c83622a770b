#pragma once
// The buttons Qt puts into message boxes and dialogs (Yes, No, OK, Cancel...)
// carry Qt's own English texts; this translator gives them the program's
// language through Locale(), so a German question is answered with Ja and
// Nein. Installed once for the whole process, it also serves the panels'
// boxes, which run in the program's language.

#include <QTranslator>

class TButtonTexts : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};
