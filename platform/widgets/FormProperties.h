#pragma once
// The design's properties that Qt widgets lack, kept as dynamic properties so
// that Designer forms can set them: the tag (55555 marks controls whose text
// and items are translated), the hint "short|long", and the mark of a hosted
// control that translates itself.

#include <QObject>
#include <QString>

inline constexpr char TagProperty[] = "tag";
inline constexpr char HintProperty[] = "hint";
inline constexpr char SelfTranslatingProperty[] = "lumettaSelfTranslating";

// The tag value of controls whose Text, Items and Lines are translated.
inline constexpr int TranslatedTag = 55555;

// The object's tag; 0 without one.
int Tag(const QObject* object);

// Sets the hint property, the tool tip to its short part (before the first
// "|") and the status tip to its long part (after it); without "|" both get
// the whole text. Widgets and actions; other objects keep the property only.
void SetHint(QObject* object, const QString& hint);

// Form translation of a host leaves such a widget and everything inside it
// alone: it has its own string storage.
void MarkSelfTranslating(QObject* object);
bool IsSelfTranslating(const QObject* object);
