#include "testcontrol/ProgramTestAnswers.h"

#include "app/AppState.h"
#include "capture/ClipboardMonitor.h"
#include "store/ClipDeletion.h"
#include "store/ClipEdits.h"

namespace vorlen {

namespace edit_test_answers {

// "ok" once `edit` has run on the clip, "no such clip" without one.
template<typename Edit>
QString editClip(const ClipItemPtr& clip, Edit&& edit)
{
    if (!clip)
        return QStringLiteral("no such clip");
    edit(clip);
    return QStringLiteral("ok");
}

} // namespace edit_test_answers

// The user's edits of the history, each as the shelf or Settings makes it.
const TestAnswerTable& editTestAnswers()
{
    using edit_test_answers::editClip;
    using test_answers::clipAt;
    using test_answers::clipWithText;
    static const TestAnswerTable answers {
        // "rename <text>|<title>": gives the clip whose text is <text> a title.
        { QStringLiteral("rename"),
            [](const VorlenParts& s, const QString& argument) {
                return editClip(clipWithText(s, argument.section(u'|', 0, 0)),
                    [&](const ClipItemPtr& clip) { s.state.shelfHost().renameClip(clip, argument.section(u'|', 1)); });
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
                return editClip(clipAt(s, argument), [&](const ClipItemPtr& clip) { s.state.shelfHost().pasteClip(clip); });
            } },
        // As Settings' Clear History does once the user confirmed it.
        { QStringLiteral("clear-history"),
            [](const VorlenParts& s, const QString&) {
                s.state.monitor().suppressCurrentPasteboard();
                s.deletion.clearHistory();
                return QStringLiteral("ok");
            } },
        { QStringLiteral("delete"),
            [](const VorlenParts& s, const QString& argument) {
                return editClip(clipWithText(s, argument), [&](const ClipItemPtr& clip) { s.state.shelfHost().deleteClip(clip); });
            } },
        { QStringLiteral("favourite"),
            [](const VorlenParts& s, const QString& argument) {
                return editClip(clipWithText(s, argument), [&](const ClipItemPtr& clip) { s.edits.toggleFavorite(clip); });
            } },
        // "move <text>|<folder id>": as dropping the card on that folder's tab.
        { QStringLiteral("move"),
            [](const VorlenParts& s, const QString& argument) {
                return editClip(clipWithText(s, argument.section(u'|', 0, 0)), [&](const ClipItemPtr& clip) {
                    s.state.shelfHost().moveClip(clip, ClipCategory::fallback(argument.section(u'|', 1)), false);
                });
            } },
    };
    return answers;
}

} // namespace vorlen
