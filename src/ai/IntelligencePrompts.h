#pragma once

#include "ai/IntelligenceAction.h"
#include "model/UserPreferences.h"

#include <QString>
#include <QStringList>

namespace vorlen {

// What the model is told: the session's instructions, each action's prompt and
// the prompts of a document analysed in parts.

// The session's instructions for a detail level.
QString instructionsText(AIResponseDetail detail);
QString formattingRule(IntelligenceAnswerFormat format);
// The action's sentence, its formatting rule and the content.
QString prompt(IntelligenceAction action, const QString& content);
// Into 0...2.
double clampedTemperature(double temperature);
// The content of the call for one part of a long document, numbered from 1.
QString partContent(qsizetype part, qsizetype partCount, const QString& chunk);
// The content of the call that merges the parts' answers.
QString mergeContent(const QStringList& partAnswers);

} // namespace vorlen
