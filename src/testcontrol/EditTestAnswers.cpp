#include "testcontrol/ProgramTestAnswers.h"

#include "app/AppState.h"
#include "capture/ClipboardMonitor.h"
#include "store/ClipStore.h"

namespace vorlen {

// The user's edits of the history, each as the shelf or Settings makes it.
const TestAnswerTable& editTestAnswers()
{
    using test_answers::clipAt;
    using test_answers::clipWithText;
    static const TestAnswerTable answers {
        // "rename <text>|<title>": gives the clip whose text is <text> a title.
        { QStringLiteral("rename"),
            [](const VorlenParts& s, const QString& argument) {
                const ClipItemPtr clip = clipWithText(s, argument.section(u'|', 0, 0));
                if (!clip)
                    return QStringLiteral("no such clip");
                s.state.shelfHost().renameClip(clip, argument.section(u'|', 1));
                return QStringLiteral("ok");
            } },
        // "restore <position>": puts a clip back on the clipboard, as choosing it does before any paste.
        { QStringLiteral("restore"),
            [](const VorlenParts& s, const QString& argument) {
                const ClipItemPtr clip = clipAt(s, argument);
                if (!clip)
                    return QStringLiteral("no such clip");
                const Expected<void> restored = s.state.restoreClipToClipboard(clip);
                return restored ? QStringLiteral("ok") : restored.error().message;
            } },
        // "paste <position>": as Return on the clip's card.
        { QStringLiteral("paste"),
            [](const VorlenParts& s, const QString& argument) {
                const ClipItemPtr clip = clipAt(s, argument);
                if (!clip)
                    return QStringLiteral("no such clip");
                s.state.shelfHost().pasteClip(clip);
                return QStringLiteral("ok");
            } },
        // As Settings' Clear History does once the user confirmed it.
        { QStringLiteral("clear-history"),
            [](const VorlenParts& s, const QString&) {
                s.state.monitor().suppressCurrentPasteboard();
                s.state.store().clearHistory();
                return QStringLiteral("ok");
            } },
        { QStringLiteral("delete"),
            [](const VorlenParts& s, const QString& argument) {
                const ClipItemPtr clip = clipWithText(s, argument);
                if (!clip)
                    return QStringLiteral("no such clip");
                s.state.shelfHost().deleteClip(clip);
                return QStringLiteral("ok");
            } },
        { QStringLiteral("favourite"),
            [](const VorlenParts& s, const QString& argument) {
                const ClipItemPtr clip = clipWithText(s, argument);
                if (!clip)
                    return QStringLiteral("no such clip");
                s.state.store().toggleFavorite(clip);
                return QStringLiteral("ok");
            } },
        // "move <text>|<folder id>": as dropping the card on that folder's tab.
        { QStringLiteral("move"),
            [](const VorlenParts& s, const QString& argument) {
                const ClipItemPtr clip = clipWithText(s, argument.section(u'|', 0, 0));
                if (!clip)
                    return QStringLiteral("no such clip");
                s.state.shelfHost().moveClip(clip, ClipCategory::fallback(argument.section(u'|', 1)), false);
                return QStringLiteral("ok");
            } },
    };
    return answers;
}

} // namespace vorlen
