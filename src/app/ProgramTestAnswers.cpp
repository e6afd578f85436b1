/*
 * Answers text commands with text, so that a test outside the program can read its state and drive
 * it. programTestAnswers makes the handler: a command goes first to the shelf's answers, then to
 * the window ones, and last to a table keyed by command name, whose functions get the shared
 * sources and the rest of the line. The answers work on the program's live objects through those
 * sources, so a command has the same effects as the call it makes. Commands that change something
 * mostly reply "ok", and lookups that fail reply with a short phrase.
 */
#include "app/ProgramTestAnswers.h"

#include "app/AppState.h"
#include "app/MenuBarView.h"
#include "app/PasteHelper.h"
#include "app/ShelfTestAnswers.h"
#include "app/WindowTestAnswers.h"
#include "ai/IntelligenceAction.h"
#include "ai/IntelligenceResult.h"
#include "capture/ClipboardMonitor.h"
#include "cards/CardInputs.h"
#include "cards/ClipCardTexts.h"
#include "model/ClipFingerprinting.h"
#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "onboarding/OnboardingFlowController.h"
#include "onboarding/OnboardingWindowController.h"
#include "panels/PasteHelperPopoverView.h"
#include "platform/DefaultsStore.h"
#include "settings/SettingsController.h"
#include "settings/SettingsWindow.h"
#include "shelf/ShelfController.h"
#include "store/ClipIngest.h"
#include "store/ClipStore.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QHash>
#include <QWidget>

#include <csignal>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vorlen {

// Named rather than anonymous: the library is built in unity batches.
namespace program_test_answers {

using Answer = QString (*)(const TestAnswerSources& sources, const QString& argument);

QString boolean(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Joins one text per clip with bars, in the store's order. Bars inside a text are not escaped, so
// a reader that splits the answer needs texts without them. The text function is a plain pointer:
// a lambda passed here cannot capture anything.
QString joinedClips(const TestAnswerSources& sources, QString (*text)(ClipStore& store, const ClipItem& clip))
{
    QStringList texts;
    ClipStore& store = sources.state.store();
    const ClipItemList clips = store.clips();
    for (const ClipItemPtr& clip : clips)
        texts.append(text(store, *clip));
    return texts.join(u'|');
}

// The clip whose plain text is `text`, or null.
ClipItemPtr clipWithText(const TestAnswerSources& sources, const QString& text)
{
    ClipStore& store = sources.state.store();
    const ClipItemList clips = store.clips();
    // The comparison is exact, in case and white space too. When several clips have the same text,
    // the first in the store's order is the one found.
    for (const ClipItemPtr& clip : clips)
        if (store.plainText(*clip) == text)
            return clip;
    return nullptr;
}

// The clip at a position of the history (0: the newest), or null.
ClipItemPtr clipAt(const TestAnswerSources& sources, const QString& position)
{
    bool ok = false;
    const qsizetype index = position.toLongLong(&ok);
    const ClipItemList clips = sources.state.store().clips();
    // An argument that is no number fails through ok instead of counting as 0. With three clips,
    // "2" gives the oldest, while "3", "-1" and "x" give null.
    return ok && index >= 0 && index < clips.size() ? clips.at(index) : nullptr;
}

// "seed-texts <n>": fills the history with n short texts in one save, the
// way the store keeps copies, so that whole-program benchmarks start over a
// large home without making every copy through the clipboard.
QString seedTexts(const TestAnswerSources& sources, const QString& argument)
{
    AppState& state = sources.state;
    PayloadVault& vault = sources.vault;
    // What is no number counts as 0: the loop is then skipped and an empty list goes to the
    // insert.
    const int count = argument.toInt();
    const Date start = sources.clock.now();
    QList<std::shared_ptr<ClipItem>> seeded;
    seeded.reserve(count);
    for (int i = 0; i < count; ++i) {
        // The number makes the texts of one run differ from each other. It starts at 0 in every
        // run, so a second run repeats the texts of the first.
        const QByteArray bytes = QStringLiteral("copied text number %1, long enough to look like a real note").arg(i).toUtf8();
        auto payload = vault.storePayload(bytes, QStringLiteral("txt"));
        // Leaving here comes before the insert below, so none of this run's clips reaches the
        // store when one payload fails.
        if (!payload)
            return QStringLiteral("failed: ") + payload.error().message;
        ParsedClip parsed;
        parsed.kind = ClipKind::text;
        parsed.previewTitle = QString::fromUtf8(bytes);
        parsed.source = SourceApplication { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), std::nullopt };
        parsed.representations.append(ClipRepresentation { QStringLiteral("text/plain;charset=utf-8"),
            ClipRepresentationRole::plainText, *payload, std::nullopt });
        // The fingerprint is taken from the same role and bytes as the one representation above; a
        // change to either has to be made in both places.
        parsed.fingerprint.value = makeFingerprint({ fingerprintComponent(ClipRepresentationRole::plainText, bytes) });
        parsed.payloadByteCount = bytes.size();
        // The times run up to one second before the start. For a count of 3 they are 3, 2 and 1
        // seconds earlier, so the highest number is the newest clip and none lies in the future.
        std::shared_ptr<ClipItem> clip = ClipItem::initFromParsedClip(parsed, ClipCategory::history(), start.addingSeconds(i - count));
        // As a capture keeps it, so that no start has to learn it from the files.
        if (auto text = textFingerprintComponent(ClipRepresentationRole::plainText, bytes))
            clip->setPlainTextKey(vault.textKeyDigest(*text));
        seeded.append(std::move(clip));
    }
    // All clips go in with a single call; inserting them inside the loop would cost a save for
    // each.
    if (auto saved = state.store().ingest().insertSeededClips(seeded); !saved)
        return QStringLiteral("failed: ") + saved.error().message;
    return QStringLiteral("ok");
}

// One entry per command; the argument is the rest of the line.
const QHash<QString, Answer>& table()
{
    // Built at the first call and kept for the rest of the run. The entries are function pointers,
    // so the lambdas must not capture; what they need comes in through the sources and the
    // argument.
    static const QHash<QString, Answer> answers {
        // The tray menu.
        { QStringLiteral("menu-titles"),
            [](const TestAnswerSources& s, const QString&) {
                QStringList titles;
                // items brings the menu up to date before it returns, so the titles belong to the
                // present state even when a rebuild was still waiting. Separators are left out.
                for (QAction* action : s.menuBar.items())
                    titles.append(action->text());
                return titles.join(u'|');
            } },
        { QStringLiteral("menu-first-title"),
            [](const TestAnswerSources& s, const QString&) {
                const QList<QAction*> items = s.menuBar.items();
                // An empty menu gives an empty answer, not an error phrase.
                return items.isEmpty() ? QString() : items.first()->text();
            } },
        { QStringLiteral("menu-enabled"),
            [](const TestAnswerSources& s, const QString& argument) {
                // The argument is the whole title as the menu shows it, spaces included. A title
                // that changes with the state, such as the one for pausing or resuming capture, is
                // found only in its present wording.
                QAction* action = s.menuBar.item(argument);
                return action ? boolean(action->isEnabled()) : QStringLiteral("no such item");
            } },
        { QStringLiteral("trigger"),
            [](const TestAnswerSources& s, const QString& argument) {
                QAction* action = s.menuBar.item(argument);
                if (!action)
                    return QStringLiteral("no such item");
                // The action's directly connected handlers run inside this call, so their work is
                // done before "ok" goes back. What they queue for the event loop is not.
                action->trigger();
                return QStringLiteral("ok");
            } },
        // The paste helper: "show X Y" opens it with its anchor there; the
        // answer is the selected row (the clip count for "View More"), or "hidden".
        { QStringLiteral("paste-helper"),
            [](const TestAnswerSources& s, const QString& argument) {
                const QStringList words = argument.split(u' ', Qt::SkipEmptyParts);
                // Only "show" with exactly two coordinates opens the helper: "show 400 300" puts
                // the anchor at (400, 300). Anything else, an empty argument included, just
                // reports the present state.
                if (words.size() == 3 && words[0] == u"show")
                    s.state.pasteHelper().show(QPointF(words[1].toDouble(), words[2].toDouble()));
                // The helper is looked for among the open windows instead of being taken as shown,
                // because show may decline, for example while the shelf is visible. The answer is
                // then "hidden".
                for (QWidget* window : QApplication::topLevelWidgets()) {
                    auto* popover = window->isVisible() ? window->findChild<PasteHelperPopoverView*>() : nullptr;
                    if (popover && popover->isVisible())
                        return QString::number(popover->controller().selectedIndex());
                }
                return QStringLiteral("hidden");
            } },
        { QStringLiteral("tray-icon"), [](const TestAnswerSources& s, const QString&) { return s.menuBar.trayImageName(); } },

        // The history and capture.
        { QStringLiteral("clip-count"),
            [](const TestAnswerSources& s, const QString&) { return QString::number(s.state.store().clips().size()); } },
        { QStringLiteral("clip-texts"),
            [](const TestAnswerSources& s, const QString&) {
                return joinedClips(s, [](ClipStore& store, const ClipItem& clip) { return store.plainText(clip); });
            } },
        { QStringLiteral("clip-titles"),
            [](const TestAnswerSources& s, const QString&) {
                return joinedClips(s, [](ClipStore&, const ClipItem& clip) { return clip.displayTitle(); });
            } },
        { QStringLiteral("status"),
            [](const TestAnswerSources& s, const QString&) { return s.state.monitor().lastCaptureMessage(); } },
        { QStringLiteral("sync-phase"),
            [](const TestAnswerSources& s, const QString&) {
                const ICloudSyncPhase& phase = s.state.store().iCloudSyncPhase();
                // The kind's number is the index into this list, so the names have to stay in the
                // order of the enum: 2 reads as "off". A new kind needs its name at the same
                // place.
                static const char* const names[] = { "unavailable", "failed", "off", "waitingForRestart", "waitingForSystem",
                    "syncing", "synced" };
                const QString name = QString::fromLatin1(names[int(phase.kind)]);
                // The message follows after one space and may contain spaces itself, so the phase
                // is the part before the first space.
                return phase.message.isEmpty() ? name : name + u' ' + phase.message;
            } },
        // "rename <text>|<title>": gives the clip whose text is <text> a title.
        { QStringLiteral("rename"),
            [](const TestAnswerSources& s, const QString& argument) {
                // The text ends at the first bar, so a clip with a bar in its text cannot be named
                // here.
                const ClipItemPtr clip = clipWithText(s, argument.section(u'|', 0, 0));
                if (!clip)
                    return QStringLiteral("no such clip");
                // Everything after the first bar is the title, further bars included: "note|a|b"
                // gives the clip "note" the title "a|b".
                s.state.shelfHost().renameClip(clip, argument.section(u'|', 1));
                return QStringLiteral("ok");
            } },
        // "clip-forms <position>": the forms a clip keeps, by the type each was read from.
        { QStringLiteral("clip-forms"),
            [](const TestAnswerSources& s, const QString& argument) {
                const ClipItemPtr clip = clipAt(s, argument);
                if (!clip)
                    return QStringLiteral("no such clip");
                QStringList types;
                // The clip's own order is kept, and a type that occurs twice is listed twice.
                for (const ClipRepresentation& representation : clip->representations())
                    types.append(representation.typeIdentifier);
                return types.join(u' ');
            } },
        { QStringLiteral("clip-source"),
            [](const TestAnswerSources& s, const QString& argument) {
                const ClipItemPtr clip = clipAt(s, argument);
                // "none" means that the clip exists but has no source recorded; a position outside
                // the history gets the other phrase.
                return clip ? clip->sourceBundleIdentifier().value_or(QStringLiteral("none")) : QStringLiteral("no such clip");
            } },
        // "restore <position>": puts a clip back on the clipboard, as choosing it does before any paste.
        { QStringLiteral("restore"),
            [](const TestAnswerSources& s, const QString& argument) {
                const ClipItemPtr clip = clipAt(s, argument);
                if (!clip)
                    return QStringLiteral("no such clip");
                const Expected<void> restored = s.state.restoreClipToClipboard(clip);
                // A failure is answered with the error's own message, so anything other than "ok"
                // means that the clip was not restored.
                return restored ? QStringLiteral("ok") : restored.error().message;
            } },
        // "paste <position>": as Return on the clip's card.
        { QStringLiteral("paste"),
            [](const TestAnswerSources& s, const QString& argument) {
                const ClipItemPtr clip = clipAt(s, argument);
                if (!clip)
                    return QStringLiteral("no such clip");
                s.state.shelfHost().pasteClip(clip);
                // This says that the paste was asked for. The call's outcome is not looked at, so
                // a test has to check the target itself.
                return QStringLiteral("ok");
            } },
        // The first pass over the clipboard of this run is over (it reads what was copied before the start).
        { QStringLiteral("capture-settled"),
            [](const TestAnswerSources& s, const QString&) {
                const ClipboardMonitor& monitor = s.state.monitor();
                // All three are needed: before the first attempt a started monitor is not
                // capturing either, and during the attempt the result is still to come.
                return boolean(monitor.isStarted() && monitor.hasAttemptedClipboardCapture() && !monitor.isCapturing());
            } },
        // As Settings' Clear History does once the user confirmed it.
        { QStringLiteral("clear-history"),
            [](const TestAnswerSources& s, const QString&) {
                // The monitor is told first to suppress what is on the clipboard now, and only
                // then is the history emptied. The other order would leave that content
                // unsuppressed while the history is already empty.
                s.state.monitor().suppressCurrentPasteboard();
                s.state.store().clearHistory();
                return QStringLiteral("ok");
            } },
        { QStringLiteral("delete"),
            [](const TestAnswerSources& s, const QString& argument) {
                const ClipItemPtr clip = clipWithText(s, argument);
                if (!clip)
                    return QStringLiteral("no such clip");
                s.state.shelfHost().deleteClip(clip);
                return QStringLiteral("ok");
            } },
        { QStringLiteral("favourite"),
            [](const TestAnswerSources& s, const QString& argument) {
                const ClipItemPtr clip = clipWithText(s, argument);
                if (!clip)
                    return QStringLiteral("no such clip");
                // This switches the mark over, so sending the command twice for the same clip
                // brings back the first state.
                s.state.store().toggleFavorite(clip);
                return QStringLiteral("ok");
            } },
        // "move <text>|<folder id>": as dropping the card on that folder's tab.
        { QStringLiteral("move"),
            [](const TestAnswerSources& s, const QString& argument) {
                const ClipItemPtr clip = clipWithText(s, argument.section(u'|', 0, 0));
                if (!clip)
                    return QStringLiteral("no such clip");
                // The folder id is all that follows the first bar, as with the title in "rename".
                s.state.shelfHost().moveClip(clip, ClipCategory::fallback(argument.section(u'|', 1)), false);
                return QStringLiteral("ok");
            } },
        // "<text>;<title>;<favourite>;<folder id>" per clip, newest first: what a
        // second computer must agree on after an edit.
        { QStringLiteral("clip-states"),
            [](const TestAnswerSources& s, const QString&) {
                return joinedClips(s, [](ClipStore& store, const ClipItem& clip) {
                    // Semicolons part the four fields and joinedClips puts bars between the clips.
                    // Neither is escaped, so texts and titles used with this command should have
                    // none.
                    return QStringList { store.plainText(clip), clip.displayTitle(),
                        clip.isFavorite() ? QStringLiteral("1") : QStringLiteral("0"), clip.categoryRaw() }
                        .join(u';');
                });
            } },
        { QStringLiteral("seed-texts"), seedTexts },

        // The files.
        { QStringLiteral("database-path"), [](const TestAnswerSources&, const QString&) { return ClipStore::mainDatabasePath(); } },
        { QStringLiteral("payload-folder"), [](const TestAnswerSources& s, const QString&) { return s.vault.payloadsDirectory(); } },
        { QStringLiteral("payload-pack"), [](const TestAnswerSources& s, const QString&) { return s.vault.packPath(); } },
        { QStringLiteral("stored-payload-files"),
            [](const TestAnswerSources& s, const QString&) {
                QStringList names;
                // These are the files the vault lists, whether or not a clip names them;
                // "named-payload-files" gives the other side, for comparing the two.
                for (const PayloadVault::StoredFile& file : s.vault.storedFiles())
                    names.append(file.fileName);
                return names.join(u'|');
            } },
        { QStringLiteral("named-payload-files"),
            [](const TestAnswerSources& s, const QString&) {
                QStringList names;
                const ClipItemList clips = s.state.store().clips();
                for (const ClipItemPtr& clip : clips) {
                    // One name per representation and not per file: a file that two
                    // representations name appears twice, so compare these as a set.
                    for (const ClipRepresentation& representation : clip->representations())
                        names.append(representation.payload.fileName);
                }
                return names.join(u'|');
            } },
        // The crash tests end the program the hard way at one chosen moment.
        { QStringLiteral("crash-at"),
            [](const TestAnswerSources& s, const QString& argument) {
                const QByteArray wanted = argument.toUtf8();
                // The hook keeps its own copy of the name, since it runs long after this command
                // has returned. "ok" only means that it is set; a name that no crash point uses
                // never ends the program.
                s.state.store().setCrashPointHook([wanted](const char* point) {
                    if (wanted == point)
                        ::kill(::getpid(), SIGKILL);
                });
                return QStringLiteral("ok");
            } },

        // The first-run window.
        { QStringLiteral("complete-onboarding"),
            [](const TestAnswerSources& s, const QString&) {
                s.state.completeOnboarding();
                return QStringLiteral("ok");
            } },
        { QStringLiteral("onboarding-visible"),
            [](const TestAnswerSources& s, const QString&) {
                QWidget* window = s.onboarding.window();
                // The window may not exist at all, which counts as not visible.
                return boolean(window && window->isVisible());
            } },
        // "<step index> <x>,<y> <width>x<height>" of the open first-run window, or "none".
        { QStringLiteral("onboarding-window"),
            [](const TestAnswerSources& s, const QString&) {
                QWidget* window = s.onboarding.window();
                OnboardingFlowController* flow = s.onboarding.flow();
                if (!window || !flow)
                    return QStringLiteral("none");
                const QRect geometry = window->geometry();
                // A window at (100, 50) of 640 by 480 on step 1 reads "1 100,50 640x480". The
                // geometry leaves out the window manager's frame.
                return QStringLiteral("%1 %2,%3 %4x%5")
                    .arg(flow->stepIndex())
                    .arg(geometry.x())
                    .arg(geometry.y())
                    .arg(geometry.width())
                    .arg(geometry.height());
            } },
        // Where the first-run window would be centred now: "<x>,<y>".
        { QStringLiteral("onboarding-target"),
            [](const TestAnswerSources& s, const QString&) {
                // An open window keeps the size it was fitted to.
                const QWidget* open = s.onboarding.window();
                // Before a window exists the standard size is used. The frame is worked out for
                // the screen that is the target at this moment, so the answer can change between
                // two calls.
                const QRect frame = OnboardingWindowController::fittedFrame(OnboardingWindowController::currentTargetScreen(),
                    open ? open->size()
                         : QSize(OnboardingWindowController::windowWidth, OnboardingWindowController::windowHeight));
                return QStringLiteral("%1,%2").arg(frame.x()).arg(frame.y());
            } },
        { QStringLiteral("onboarding-version"),
            [](const TestAnswerSources& s, const QString&) {
                // A version that was never stored reads as 0, the same as a stored 0.
                return QString::number(s.defaults.integer(QStringLiteral("onboardingVersion")).value_or(0));
            } },

        // The shelf and the settings window: whether they are open, and the
        // title of the selected settings pane.
        { QStringLiteral("shelf-visible"), [](const TestAnswerSources& s, const QString&) { return boolean(s.state.isShelfVisible()); } },
        { QStringLiteral("settings-visible"),
            [](const TestAnswerSources& s, const QString&) {
                SettingsWindow* window = s.settingsWindow();
                return boolean(window && window->isVisible());
            } },
        { QStringLiteral("settings-pane"),
            [](const TestAnswerSources& s, const QString&) {
                SettingsWindow* window = s.settingsWindow();
                // The window need not be visible: one that exists but is hidden still gives its
                // pane. An empty answer means that there is no window.
                return window ? settingsPaneInfo(window->controller().selectedPane()).title : QString();
            } },
        // The result line of the Folder Sync page.
        { QStringLiteral("settings-sync-message"),
            [](const TestAnswerSources& s, const QString&) {
                SettingsWindow* window = s.settingsWindow();
                // An empty answer stands both for no window and for no message yet.
                return window ? window->controller().sync().syncCleanupMessage().value_or(QString()) : QString();
            } },
        // What the card of the clip at an index (newest first) shows in its footer.
        { QStringLiteral("card-footer"),
            [](const TestAnswerSources& s, const QString& argument) {
                const ClipItemList clips = s.state.store().clips();
                // Unlike clipAt, this takes an argument that is no number as 0, the newest clip.
                const qsizetype index = argument.toLongLong();
                if (index < 0 || index >= clips.size())
                    return QStringLiteral("no such clip");
                // The inputs come from the shelf's own cards object, so the footer is made from
                // what a card is given and not put together separately here.
                const CardInputs inputs = s.state.shelf().cards().cardInputs(clips.at(index));
                return ClipCardTexts(*inputs.clip, *inputs.presentation, inputs.categories).footerMetrics();
            } },

        // "ai <action> <index>": runs an AI action on the clip at an index, as its card's menu does.
        { QStringLiteral("ai"),
            [](const TestAnswerSources& s, const QString& argument) {
                const std::optional<IntelligenceAction> action = intelligenceActionFromRaw(argument.section(u' ', 0, 0));
                const ClipItemList clips = s.state.store().clips();
                // A missing index is an empty section and counts as 0, so the action name alone
                // means the newest clip.
                const qsizetype index = argument.section(u' ', 1, 1).toLongLong();
                if (!action || index < 0 || index >= clips.size())
                    return QStringLiteral("no such action or clip");
                s.state.intelligence().performIntelligenceAction(*action, clips.at(index));
                // The answer does not carry the outcome; that is read with "ai-result".
                return QStringLiteral("ok");
            } },
        // The AI outcome the cards show: "<title>|<text>|<index of its clip>", or "none".
        { QStringLiteral("ai-result"),
            [](const TestAnswerSources& s, const QString&) {
                const std::optional<IntelligenceResult>& result = s.state.intelligence().intelligenceResult();
                if (!result)
                    return QStringLiteral("none");
                const ClipItemList clips = s.state.store().clips();
                // Stays -1 when the clip the result came from is no longer in the history, so the
                // result can still be reported. The index is where that clip stands now, not where
                // it stood when the action ran.
                qsizetype index = -1;
                for (qsizetype i = 0; i < clips.size(); ++i)
                    if (clips.at(i)->id() == result->sourceClipID)
                        index = i;
                return result->title + u'|' + result->text + u'|' + QString::number(index);
            } },

        // Bytes the allocator has handed out and not taken back: what a soak
        // samples beside the resident memory, which also counts freed pages
        // the allocator keeps.
        { QStringLiteral("heap-in-use"),
            [](const TestAnswerSources&, const QString&) {
#ifdef __GLIBC__
                const struct mallinfo2 info = mallinfo2();
                // uordblks counts the bytes in use in the heap, and hblkhd those of large blocks
                // that were mapped on their own. Without the second, big allocations would be
                // missing from the sum.
                return QString::number(info.uordblks + info.hblkhd);
#else
                return QStringLiteral("unknown");
#endif
            } },
        { QStringLiteral("quit"),
            [](const TestAnswerSources&, const QString&) {
                // Queued, so that the handler can return its answer before the event loop is told
                // to end.
                QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
                return QStringLiteral("ok");
            } },
    };
    return answers;
}

} // namespace program_test_answers

TestControl::Handler programTestAnswers(TestAnswerSources sources)
{
    // The handler keeps its own copy of the sources, but the state and the vault in it are
    // references, so those objects have to live as long as the handler is called.
    return [sources = std::move(sources)](const QString& command, const QString& argument) {
        // An empty optional means that the command is not one of these, while an empty text is a
        // real answer and ends the search. A name known to several places is answered by the
        // first.
        if (std::optional<QString> answer = answerShelfTestCommand(sources.state, sources.shelfPanel, command, argument))
            return *answer;
        if (std::optional<QString> answer = answerWindowTestCommand(command, argument))
            return *answer;
        const auto& answers = program_test_answers::table();
        const auto found = answers.constFind(command);
        // The name has to match exactly, in case too, and an unknown one gets a reply of its own.
        return found == answers.cend() ? QStringLiteral("unknown command") : (*found)(sources, argument);
    };
}

} // namespace vorlen
