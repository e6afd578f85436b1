#pragma once

#include "ai/IntelligenceAction.h"

#include <QString>

namespace vorlen {

// What the model answers, brought into the shape the user sees.

// The model's answer as it arrives: trimmed, blank lines removed except where
// the palette and CSS answers need them.
QString normalizeAnswer(const QString& answer, IntelligenceAction action);
// Markdown marks and fences taken off, then the answer shaped by its action's format.
QString cleanAnswer(const QString& answer, IntelligenceAction action);
QString cleanBulletAnswer(const QString& text);
QString cleanSingleLineAnswer(const QString& text);
QString cleanParagraphAnswer(const QString& text);
QString cleanTagsAnswer(const QString& text);
QString cleanPaletteAnswer(const QString& text);
QString cleanCSSAnswer(const QString& text);

} // namespace vorlen
