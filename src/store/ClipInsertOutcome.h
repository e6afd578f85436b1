#pragma once

#include <QString>

namespace vorlen {

// What became of one capture handed to the store; the clipboard monitor turns
// it into its status line.
struct ClipInsertOutcome {
    enum class Case {
        saved, // a new clip was inserted into the history
        capturePaused, // capture is paused; nothing stored
        ignoredApp, // the source application is excluded (see bundleIdentifier)
        likelySecret, // secret screening matched; nothing stored
        movedToFront, // an existing history clip (or a Handoff placeholder) moved to the top
    };

    Case kind = Case::saved;
    // Only for ignoredApp: the excluded source's bundle identifier.
    QString bundleIdentifier;

    static ClipInsertOutcome saved() { return { Case::saved, {} }; }
    static ClipInsertOutcome capturePaused() { return { Case::capturePaused, {} }; }
    static ClipInsertOutcome ignoredApp(QString bundleIdentifier) { return { Case::ignoredApp, std::move(bundleIdentifier) }; }
    static ClipInsertOutcome likelySecret() { return { Case::likelySecret, {} }; }
    static ClipInsertOutcome movedToFront() { return { Case::movedToFront, {} }; }

    bool is(Case other) const { return kind == other; }

    friend bool operator==(const ClipInsertOutcome&, const ClipInsertOutcome&) = default;
};

} // namespace vorlen
