#pragma once

#include "ai/IntelligenceAction.h"

#include <QString>
#include <QUuid>

namespace vorlen {

// One finished AI answer, or an AI error shown in its place.
struct IntelligenceResult {
    // New for every result.
    QUuid id;
    IntelligenceAction action = IntelligenceAction::summarize;
    // The clip the action ran on.
    QUuid sourceClipID;
    // The action's result title, or "AI Error".
    QString title;
    // The cleaned answer, the extracted text, or the error text.
    QString text;
    // An AI error in the answer's place: shown to be read, never offered to
    // edit or copy, so no error text becomes a clip.
    bool isError = false;

    friend bool operator==(const IntelligenceResult&, const IntelligenceResult&) = default;
};

} // namespace vorlen
