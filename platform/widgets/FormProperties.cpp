/*
 * Reads and writes the tag, the hint and the self-translating mark as dynamic properties on any
 * QObject. A missing property reads as 0 or false.
 */
#include "FormProperties.h"

#include <QAction>
#include <QVariant>
#include <QWidget>

int Tag(const QObject* object)
{
    return object->property(TagProperty).toInt();
}

void SetHint(QObject* object, const QString& hint)
{
    object->setProperty(HintProperty, hint);
    // Example: "Open|Opens a picture" gives the tool tip "Open" and the status tip "Opens a
    // picture". Only the first "|" splits, so any later one stays in the long part.
    const qsizetype bar = hint.indexOf(u'|');
    const QString shortHint = bar < 0 ? hint : hint.left(bar);
    const QString longHint = bar < 0 ? hint : hint.mid(bar + 1);
    if (auto* widget = qobject_cast<QWidget*>(object)) {
        widget->setToolTip(shortHint);
        widget->setStatusTip(longHint);
    } else if (auto* action = qobject_cast<QAction*>(object)) {
        action->setToolTip(shortHint);
        action->setStatusTip(longHint);
    }
}

void MarkSelfTranslating(QObject* object)
{
    object->setProperty(SelfTranslatingProperty, true);
}

bool IsSelfTranslating(const QObject* object)
{
    return object->property(SelfTranslatingProperty).toBool();
}
