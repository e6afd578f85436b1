#include "shelf/accessibility/ShelfAnnouncements.h"

#include "capture/ClipboardMonitor.h"
#include "shelf/core/SealedClipsNotice.h"
#include "shelf/core/ShelfDisplayedList.h"
#include "shelf/core/ShelfSelection.h"
#include "shelf/keys/ShelfKeyboardController.h"
#include "ui/accessibility/AccessibleAnnouncement.h"

#include <QWidget>

namespace vorlen {

ShelfAnnouncements::ShelfAnnouncements(QWidget& view, std::function<ShelfEmptyState()> emptyState,
    ShelfServices services, const ShelfDisplayedList& displayed, ShelfKeyboardController& keys,
    const SealedClipsNotice& sealedClips)
    : QObject(&view)
    , m_view(view)
    , m_keys(keys)
    , m_emptyState(std::move(emptyState))
    , m_services(services)
    , m_displayed(displayed)
    , m_status(services.monitor.lastCaptureMessage())
    , m_tokens(services.selection.searchTokens())
{
    m_countTimer.setSingleShot(true);
    m_countTimer.setInterval(resultCountDelayMs);
    connect(&m_countTimer, &QTimer::timeout, this, &ShelfAnnouncements::tellResultCount);
    ClipboardMonitor& monitor = services.monitor;
    // The status line's report of an edit is said as the line shows it.
    connect(&monitor, &ClipboardMonitor::statusChanged, this, [this, &monitor] {
        const QString status = monitor.lastCaptureMessage();
        if (status == m_status)
            return;
        m_status = status;
        // A paste's own write coming back is not news, and heard after "Select
        // an app to paste" it would sound as if something else had happened.
        if (status == ClipboardMonitor::restoredToClipboardStatus())
            return;
        say(status);
    });
    connect(&sealedClips, &SealedClipsNotice::pasteRefused, this, [this] { say(SealedClipsNotice::pasteRefusalText()); });
    connect(&keys, &ShelfKeyboardController::editUndone, this, [this](bool redone) {
        say(redone ? QStringLiteral("Redone") : QStringLiteral("Undone"));
    });
    connect(&keys, &ShelfKeyboardController::searchCleared, this, [this] { say(QStringLiteral("Search cleared")); });
    // An empty folder's tab takes the keyboard and says the name itself.
    connect(&keys, &ShelfKeyboardController::folderSwitchedByTab, this, [this](const QString& name) {
        if (!showsNoClip())
            say(name + QStringLiteral(" folder"));
    });
    connect(&keys, &ShelfKeyboardController::folderTabsKept, this, [this] { say(emptyStateSentence(m_emptyState())); });
    connect(&keys, &ShelfKeyboardController::titleEditRefused, this,
        [this] { say(QStringLiteral("Titles can be edited in folders")); });
    connect(&services.selection, &ShelfSelection::searchChanged, this, &ShelfAnnouncements::handleSearchChange);
    connect(&services.selection, &ShelfSelection::selectedCategoryChanged, this, [this] {
        // Once the new folder's list is in, after the folder itself was told.
        QTimer::singleShot(0, this, &ShelfAnnouncements::tellEmptyFolder);
    });
}

QString ShelfAnnouncements::resultCountText(qsizetype count)
{
    if (count == 0)
        return QStringLiteral("No results");
    return count == 1 ? QStringLiteral("1 result") : QStringLiteral("%1 results").arg(count);
}

QString ShelfAnnouncements::emptyStateSentence(const ShelfEmptyState& state)
{
    return state.title + QStringLiteral(". ") + state.message;
}

QStringList ShelfAnnouncements::filterChangeTexts(const QList<ClipSearchToken>& before,
    const QList<ClipSearchToken>& after)
{
    const auto contains = [](const QList<ClipSearchToken>& tokens, const ClipSearchToken& token) {
        return std::any_of(tokens.begin(), tokens.end(), [&](const ClipSearchToken& t) { return t.id() == token.id(); });
    };
    QStringList texts;
    for (const ClipSearchToken& token : before)
        if (!contains(after, token))
            texts.append(token.title + QStringLiteral(" filter removed"));
    for (const ClipSearchToken& token : after)
        if (!contains(before, token))
            texts.append(token.title + QStringLiteral(" filter added"));
    return texts;
}

void ShelfAnnouncements::say(const QString& text)
{
    if (m_view.isVisible())
        AccessibleAnnouncement::announce(m_view, text);
}

void ShelfAnnouncements::handleSearchChange()
{
    const QList<ClipSearchToken> tokens = m_services.selection.searchTokens();
    const QStringList changes = filterChangeTexts(m_tokens, tokens);
    m_tokens = tokens;
    if (!changes.isEmpty())
        say(changes.join(QStringLiteral(". ")));
    // A cleared search shows the folder again: its clips speak for themselves.
    if (m_services.selection.isSearchActive()) {
        m_countTimer.start();
    } else {
        m_countTimer.stop();
        m_toldCount.reset();
    }
}

void ShelfAnnouncements::tellResultCount()
{
    if (!m_services.selection.isSearchActive())
        return;
    // A letter that changes nothing found is no news.
    const qsizetype count = m_displayed.liveDisplayedClips().size();
    if (m_toldCount == count)
        return;
    m_toldCount = count;
    say(resultCountText(count));
}

bool ShelfAnnouncements::showsNoClip() const
{
    // Asked of the store: the rail's list may not have caught up with the
    // switch yet (a deleted folder hands over to Clipboard History).
    return !m_services.selection.isSearchActive()
        && m_services.selection.visibleClips(m_services.clipSearch, m_services.preferences).isEmpty();
}

void ShelfAnnouncements::tellEmptyFolder()
{
    if (showsNoClip() && !m_keys.areFolderTabsFocused())
        say(emptyStateSentence(m_emptyState()));
}

} // namespace vorlen
