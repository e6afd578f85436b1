#include "capture/ClipboardMonitor.h"

#include "capture/ClipboardMonitorAdapters.h"
#include "model/ClipCategory.h"
#include "model/ClipItem.h"
#include "platform/Log.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

namespace vorlen {

namespace {

constexpr double firstPollDelay = 0.25;
constexpr double pollInterval = 0.65;

const QString& ownerDidNotAnswerMessage()
{
    static const QString message = QStringLiteral("Skipped copy from an app that did not respond");
    return message;
}

// The status line names the clip for the menu; the log, which a session
// keeps where others may read it, says only what happened.
void logOutcome(const QString& outcome)
{
    qCInfo(lcCapture).noquote() << outcome;
}

// What a clip is, in words that hold nothing of it: "a text clip".
QString clipOfKind(ClipKind kind)
{
    if (kind == ClipKind::unknown)
        return QStringLiteral("a clip");
    const QString word = kindWord(kind).toLower();
    const bool vowel = QStringLiteral("aeiou").contains(word.front());
    return (vowel ? QStringLiteral("an ") : QStringLiteral("a ")) + word + QStringLiteral(" clip");
}

// One thread where the clipboard is read, for a clipboard that may be read
// off the main thread: an owner can hold it, never the program. Never
// destroyed, so that no exit waits on an owner.
QThreadPool* clipboardReader()
{
    static QThreadPool* const pool = [] {
        auto* reader = new QThreadPool;
        reader->setMaxThreadCount(1);
        return reader;
    }();
    return pool;
}

// One thread, started when a large copy first needs it: copies are sealed one
// at a time, in the order they were made. Never destroyed, so that no exit
// waits on it.
QThreadPool* captureWorker()
{
    static QThreadPool* const pool = [] {
        auto* workers = new QThreadPool;
        workers->setMaxThreadCount(1);
        return workers;
    }();
    return pool;
}

} // namespace

// What a pass knew when it read the clipboard, for its end.
struct ClipboardMonitor::CapturePass {
    qint64 changeCount = 0;
    // The first look reads what was copied before this run.
    bool firstLook = false;
    bool readTimedOut = false;
    bool clipboardEmpty = false;
    // Where the copy was made, once known.
    std::optional<SourceApplication> source;
    // A title tied to content lives for one capture: this one inserts that
    // content and takes it, or the title goes.
    std::optional<QString> tiedTitle;
    std::optional<QString> tiedFingerprint;
    // A paste or a new title while the copy is sealed belongs to the next
    // pass, as it would have if this one had ended at once. (A clearing of
    // the history does not: it must keep this copy out too, so its mark is
    // read at the end.)
    std::optional<QString> untiedTitle;
    std::optional<QString> ignoredFingerprint;
};

SourceApplication ClipboardMonitor::universalClipboardSource()
{
    return SourceApplication { SourceApplication::universalClipboardBundleIdentifier(), SourceApplication::handoffName(), std::nullopt };
}

ClipboardMonitor::ClipboardMonitor(Pasteboard& pasteboard, CaptureParsing& parser, CaptureIngesting& store,
    CapturePreferences& preferences, SourceAppResolver sourceResolver, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_pasteboard(pasteboard)
    , m_parser(parser)
    , m_store(store)
    , m_preferences(preferences)
    , m_sourceResolver(sourceResolver)
    , m_clock(clock)
    , m_lastChangeCount(pasteboard.changeCount())
{
}

struct ClipboardMonitor::OwnedServices {
    ClipboardParserAdapter parser;
    ClipIngestAdapter store;
    UserPreferencesAdapter preferences;
};

ClipboardMonitor::ClipboardMonitor(Pasteboard& pasteboard, ClipboardParser& parser, ClipIngest& ingest,
    UserPreferences& preferences, FrontmostApplication& frontmostApplication, Clock& clock, QObject* parent)
    : ClipboardMonitor(pasteboard,
        std::make_unique<OwnedServices>(OwnedServices { ClipboardParserAdapter(parser), ClipIngestAdapter(ingest), UserPreferencesAdapter(preferences) }),
        SourceAppResolver(frontmostApplication), clock, parent)
{
}

ClipboardMonitor::ClipboardMonitor(Pasteboard& pasteboard, std::unique_ptr<OwnedServices> services,
    SourceAppResolver sourceResolver, Clock& clock, QObject* parent)
    : ClipboardMonitor(pasteboard, services->parser, services->store, services->preferences, sourceResolver, clock, parent)
{
    m_ownedServices = std::move(services);
}

ClipboardMonitor::~ClipboardMonitor()
{
    // The look reads through the pasteboard and the parser, which go with
    // this monitor or right after it. A quit while an owner is slow to answer
    // waits for the read's own deadline instead of leaving it to read freed objects.
    if (m_lookInFlight)
        m_lookInFlight->waitForFinished();
}

void ClipboardMonitor::start()
{
    if (m_started)
        return;
    m_started = true;
    // The clipboard tells us about another program's copy; polling at once
    // keeps two quick copies apart. Where it tells of every copy, nothing
    // needs a look at rest: only this program's own writes (which it does not
    // announce) get a look of their own, at once, so "Clip restored to
    // clipboard" follows the restore without a wait (the content is ours, in
    // memory). Where it may miss some, the timed poll stays as the fallback.
    connect(&m_pasteboard, &Pasteboard::contentChanged, this, &ClipboardMonitor::noticeReportedChange, Qt::QueuedConnection);
    // While the clipboard is out of reach the line says so, not the last
    // saved clip: copies made meanwhile are not being saved.
    connect(&m_pasteboard, &Pasteboard::availabilityChanged, this, [this] {
        const QString reason = m_pasteboard.unavailableReason();
        logOutcome(reason.isEmpty() ? QStringLiteral("the clipboard can be read again") : QStringLiteral("the clipboard cannot be read"));
        setStatus(reason.isEmpty() ? QStringLiteral("Ready to save clips") : reason);
    });
    m_pollsOnlyOnChange = m_pasteboard.announcesChanges();
    if (m_pollsOnlyOnChange)
        connect(&m_pasteboard, &Pasteboard::changedByThisProgram, this, [this] { scheduleNextPoll(0); });
    scheduleNextPoll(firstPollDelay);
}

void ClipboardMonitor::scheduleNextPoll(double seconds)
{
    QPointer<ClipboardMonitor> self(this);
    m_monitorTask = m_clock.schedule(seconds, [self] {
        if (!self)
            return;
        self->pollPasteboard();
        if (self && !self->m_pollsOnlyOnChange)
            self->scheduleNextPoll(pollInterval);
    });
}

void ClipboardMonitor::noticeReportedChange()
{
    // The end of the last pass counts as activity too: changes that piled up
    // while an owner was slow to answer arrive together, and are a burst.
    const double now = m_clock.uptime();
    const bool inBurst = m_settledBurstTask.isPending() || (m_lastActivityAt && now - *m_lastActivityAt < burstInterval);
    m_lastActivityAt = now;
    if (!inBurst) {
        pollPasteboard();
        return;
    }
    // Each change of the burst puts the read off again: what is read is what
    // the clipboard holds once it has been still, as the user finds it.
    QPointer<ClipboardMonitor> self(this);
    m_settledBurstTask = m_clock.schedule(burstInterval, [self] {
        if (self)
            self->pollPasteboard();
    });
}

void ClipboardMonitor::pollPasteboard()
{
    if (m_capturing) {
        // A change announced while this pass reads gets a pass of its own.
        m_changedWhileCapturing = true;
        return;
    }
    const qint64 changeCount = m_pasteboard.changeCount();
    if (changeCount == m_lastChangeCount && m_hasAttemptedClipboardCapture)
        return;
    if (changeCount != m_lastChangeCount)
        m_suppressedFingerprint.reset();
    m_lastChangeCount = changeCount;
    m_capturing = true;
    if (!capture())
        endPass();
}

void ClipboardMonitor::endPass()
{
    // The pass is over: nothing it read is needed any more, and an image
    // skipped as too large must not stay in memory until the next copy.
    m_pasteboard.releaseReadBytes();
    m_capturing = false;
    m_lastActivityAt = m_clock.uptime();
    emit captureFinished();
    // A burst that is still settling is read when it has.
    if (std::exchange(m_changedWhileCapturing, false) && m_pollsOnlyOnChange && !m_settledBurstTask.isPending())
        scheduleNextPoll(0);
}

void ClipboardMonitor::applyCaptureLimit()
{
    // A target over the limit could not be kept anyway, so it is not read:
    // the clipboard reports it as over the limit, which is all the parser
    // needs to know to skip it.
    const qint64 limit = m_preferences.maxCapturedPayloadBytes();
    m_parser.setMaxPayloadBytes(limit);
    m_pasteboard.setMaximumReadBytes(qsizetype(limit));
}

// Every line is dated when it is set: the menu shows the time beside the
// line, and a skipped copy dated by the save before it would misdate it.
void ClipboardMonitor::setStatus(const QString& message)
{
    m_lastCaptureDate = m_clock.now();
    m_lastCaptureMessage = message;
    emit statusChanged();
}

SourceApplication ClipboardMonitor::resolveSource()
{
    for (const auto& item : m_pasteboard.items()) {
        if (item && item->types().contains(remoteClipboardType()))
            return universalClipboardSource();
    }
    return m_sourceResolver.frontmostApplication();
}

// What one look at the clipboard found: the marks the skip rules test and,
// when none of them ends the pass, what the parser read. Taken where the
// clipboard is read, which may be the reader thread.
struct ClipboardMonitor::Look {
    bool restoredByThisProgram = false;
    // The owner did not answer before the parse began (for its types).
    bool ownerDidNotAnswer = false;
    bool fromAnotherComputer = false;
    bool markedSecret = false;
    SourceApplication source;
    std::optional<CaptureParsing::ReadClipboard> read;
    bool readTimedOut = false;
    bool clipboardEmpty = false;
    // A newer copy came while this one was read, and stopped the read.
    bool supersededUnread = false;
};

bool ClipboardMonitor::capture()
{
    CapturePass pass;
    const std::optional<UnansweredCopy> unanswered = std::exchange(m_unansweredCopy, std::nullopt);
    if (m_pasteboard.changeIsLateAnswer()) {
        // The late answer was to another look at a copy this monitor had read already.
        if (!unanswered)
            return false;
        pass.source = unanswered->source;
        pass.firstLook = unanswered->firstLook;
        m_hasAttemptedClipboardCapture = true;
    } else {
        pass.firstLook = !std::exchange(m_hasAttemptedClipboardCapture, true);
    }
    pass.changeCount = m_lastChangeCount;
    pass.tiedFingerprint = std::exchange(m_nextCapturedClipFingerprint, std::nullopt);
    if (pass.tiedFingerprint)
        pass.tiedTitle = std::exchange(m_nextCapturedClipTitle, std::nullopt);
    applyCaptureLimit();

    if (m_preferences.capturePaused()) {
        logOutcome(QStringLiteral("capture is paused"));
        setStatus(QStringLiteral("Capture is paused"));
        return false;
    }
    // (No system-wide clipboard access switch exists on this platform.)

    // The application in front is asked now, while the copy is fresh; the
    // look decides between it and another computer.
    const SourceApplication frontmost = pass.source ? *pass.source : m_sourceResolver.frontmostApplication();
    auto look = [&pasteboard = m_pasteboard, &parser = m_parser, frontmost, knownSource = pass.source.has_value(), change = pass.changeCount,
                    syncEnabled = m_preferences.iCloudSyncEnabled(),
                    sensitiveDetection = m_preferences.sensitiveDetectionEnabled()] {
        Look found;
        const auto items = pasteboard.items();
        const auto offers = [&](const QString& type) {
            return std::any_of(items.begin(), items.end(), [&](const auto& item) { return item && item->types().contains(type); });
        };
        const bool remote = offers(remoteClipboardType());
        found.source = remote && !knownSource ? universalClipboardSource() : frontmost;
        found.restoredByThisProgram = offers(internalWriteType());
        if (found.restoredByThisProgram)
            return found;
        found.ownerDidNotAnswer = pasteboard.lastReadTimedOut();
        if (found.ownerDidNotAnswer)
            return found;
        found.fromAnotherComputer = syncEnabled && remote;
        if (found.fromAnotherComputer)
            return found;
        // A password manager's own mark says more than any look at the text;
        // the secret is neither read nor sealed.
        found.markedSecret = sensitiveDetection && std::any_of(items.begin(), items.end(), [](const auto& item) {
            if (!item || !item->types().contains(passwordManagerHintType()))
                return false;
            const auto hint = item->data(passwordManagerHintType());
            return hint && hint->trimmed() == "secret";
        });
        if (found.markedSecret)
            return found;
        found.read = parser.read(pasteboard, found.source);
        found.readTimedOut = pasteboard.lastReadTimedOut();
        found.clipboardEmpty = items.empty();
        found.supersededUnread = found.read->byteCount == 0 && pasteboard.changeCount() != change;
        return found;
    };
    if (!m_pasteboard.readsOffMainThread())
        return continueCapture(std::move(pass), look());
    // An owner that answers slowly, a byte at a time or without end holds
    // the reader thread, never the program.
    auto* watcher = new QFutureWatcher<Look>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, pass = std::move(pass)]() mutable {
        watcher->deleteLater();
        if (!continueCapture(std::move(pass), watcher->result()))
            endPass();
    });
    watcher->setFuture(QtConcurrent::run(clipboardReader(), std::move(look)));
    m_lookInFlight = watcher;
    return true;
}

bool ClipboardMonitor::continueCapture(CapturePass pass, Look found)
{
    if (!pass.source)
        pass.source = found.source;
    if (found.restoredByThisProgram) {
        m_ignoredFingerprint.reset();
        announceRestored();
        return false;
    }
    if (found.ownerDidNotAnswer) {
        m_unansweredCopy = UnansweredCopy { *pass.source, pass.firstLook };
        logOutcome(QStringLiteral("skipped a copy from an app that did not respond"));
        setStatus(ownerDidNotAnswerMessage());
        return false;
    }
    if (found.fromAnotherComputer) {
        logOutcome(QStringLiteral("skipped a copy from another computer"));
        setStatus(QStringLiteral("Skipped copy from another computer already synced by Vorlen"));
        return false;
    }
    if (found.markedSecret) {
        m_nextCapturedClipTitle.reset();
        restrictPasteboardToCurrentHost();
        logOutcome(QStringLiteral("skipped a likely secret"));
        setStatus(QStringLiteral("Skipped likely secret"));
        return false;
    }

    // Its pass is the newer copy's; this one is no skipped copy to report.
    if (found.supersededUnread)
        return false;
    CaptureParsing::ReadClipboard read = std::move(*found.read);
    pass.readTimedOut = found.readTimedOut;
    pass.clipboardEmpty = found.clipboardEmpty;
    pass.untiedTitle = m_nextCapturedClipTitle;
    pass.ignoredFingerprint = m_ignoredFingerprint;
    if (read.byteCount < workerSealingBytes) {
        finishCapture(pass, read.finish());
        return false;
    }
    // What the clipboard gave is in the job now.
    m_pasteboard.releaseReadBytes();
    auto* watcher = new QFutureWatcher<Expected<std::optional<ParsedClip>>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, pass = std::move(pass)] {
        watcher->deleteLater();
        finishCapture(pass, watcher->result());
        endPass();
    });
    watcher->setFuture(QtConcurrent::run(captureWorker(), std::move(read.finish)));
    return true;
}

void ClipboardMonitor::finishCapture(const CapturePass& pass, Expected<std::optional<ParsedClip>> result)
{
    // The clipboard may hold newer content by now: it is rewritten only while
    // it still holds this pass's.
    const bool clipboardStillHoldsIt = m_pasteboard.changeCount() == pass.changeCount;
    const auto dropTitle = [&] {
        if (m_nextCapturedClipTitle == pass.untiedTitle && !m_nextCapturedClipFingerprint)
            m_nextCapturedClipTitle.reset();
    };
    if (!result) {
        const QString message = result.error().description();
        logOutcome(QStringLiteral("could not save a copy: ") + result.error().code);
        m_store.setLastErrorMessage(message);
        setStatus(message);
        return;
    }
    if (pass.readTimedOut) {
        // Part of the content never arrived; a clip of the rest would be wrong.
        if (*result)
            m_store.deleteParsedPayloadFiles(**result);
        m_unansweredCopy = UnansweredCopy { *pass.source, pass.firstLook };
        logOutcome(QStringLiteral("skipped a copy from an app that did not respond"));
        setStatus(ownerDidNotAnswerMessage());
        return;
    }
    if (!*result) {
        // An X11 clipboard is empty whenever the program that copied has
        // quit: nothing was copied, and the line (shown in the menu) stays.
        if (pass.clipboardEmpty)
            return;
        logOutcome(QStringLiteral("skipped a clipboard type that cannot be saved"));
        setStatus(QStringLiteral("This clipboard type cannot be saved"));
        return;
    }
    const ParsedClip& parsed = **result;
    const QString& fingerprint = parsed.fingerprint.value;

    if (pass.ignoredFingerprint && *pass.ignoredFingerprint == fingerprint) {
        if (m_ignoredFingerprint == pass.ignoredFingerprint)
            m_ignoredFingerprint.reset();
        m_store.deleteParsedPayloadFiles(parsed);
        announceRestored();
        return;
    }
    if (m_suppressedFingerprint && *m_suppressedFingerprint == fingerprint) {
        m_store.deleteParsedPayloadFiles(parsed);
        logOutcome(QStringLiteral("skipped a copy of cleared history"));
        setStatus(QStringLiteral("Clipboard history cleared"));
        return;
    }
    // The first look reads what was copied before this run: the program that
    // copied it may still hold content the user has deleted since (a
    // password taken out of the history), which stays deleted. A copy made
    // from now on is a new copy, whatever it holds.
    if (pass.firstLook && m_store.isDeletedContent(fingerprint)) {
        m_store.deleteParsedPayloadFiles(parsed);
        logOutcome(QStringLiteral("skipped a deleted clip still on the clipboard"));
        return;
    }

    // A desktop may keep the text of a copy whose program quits and offer it
    // again as its own (GNOME Shell does; so do clipboard keepers on X11 and
    // wlroots), and by then another application is in front. A copy the user
    // asked never to keep is not kept that way either: a change that brings
    // nothing the skipped copy did not hold is that copy again.
    if (m_ignoredAppCopy) {
        const QList<QByteArray>& skipped = m_ignoredAppCopy->partDigests;
        if (!parsed.partDigests.isEmpty()
            && std::includes(skipped.begin(), skipped.end(), parsed.partDigests.begin(), parsed.partDigests.end())) {
            m_store.deleteParsedPayloadFiles(parsed);
            logOutcome(QStringLiteral("skipped a copy from an ignored app offered again"));
            setStatus(QStringLiteral("Skipped ignored app ") + m_ignoredAppCopy->bundleIdentifier);
            return;
        }
        m_ignoredAppCopy.reset();
    }

    const ClipInsertOutcome outcome = m_store.insertCapturedClip(parsed);
    if (outcome.is(ClipInsertOutcome::Case::saved)) {
        if (pass.tiedTitle && pass.tiedFingerprint == fingerprint)
            m_store.applyCapturedTitle(fingerprint, *pass.tiedTitle);
        else if (pass.untiedTitle)
            m_store.applyCapturedTitle(fingerprint, *pass.untiedTitle);
        dropTitle();
        logOutcome(QStringLiteral("saved ") + clipOfKind(parsed.kind));
        setStatus(QStringLiteral("Saved ") + parsed.previewTitle);
        return;
    }
    dropTitle();
    switch (outcome.kind) {
    case ClipInsertOutcome::Case::saved:
        break;
    case ClipInsertOutcome::Case::capturePaused:
        logOutcome(QStringLiteral("capture is paused"));
        setStatus(QStringLiteral("Capture is paused"));
        break;
    case ClipInsertOutcome::Case::likelySecret:
        if (clipboardStillHoldsIt)
            restrictPasteboardToCurrentHost();
        logOutcome(QStringLiteral("skipped a likely secret"));
        setStatus(QStringLiteral("Skipped likely secret"));
        break;
    case ClipInsertOutcome::Case::movedToFront:
        logOutcome(QStringLiteral("moved ") + clipOfKind(parsed.kind) + QStringLiteral(" to the front"));
        setStatus(QStringLiteral("Moved ") + parsed.previewTitle + QStringLiteral(" to front"));
        break;
    case ClipInsertOutcome::Case::ignoredApp:
        m_ignoredAppCopy = IgnoredAppCopy { outcome.bundleIdentifier, parsed.partDigests };
        if (clipboardStillHoldsIt)
            restrictPasteboardToCurrentHost();
        logOutcome(QStringLiteral("skipped a copy from an ignored app"));
        setStatus(QStringLiteral("Skipped ignored app ") + outcome.bundleIdentifier);
        break;
    }
}

std::optional<std::vector<PasteboardEntry>> ClipboardMonitor::currentHostItemCopy(PasteboardItem& item)
{
    std::vector<PasteboardEntry> entries;
    for (const QString& type : item.types()) {
        if (type == remoteClipboardType() || type == internalWriteType())
            continue;
        if (auto bytes = item.data(type))
            entries.emplace_back(type, *bytes);
    }
    if (entries.empty())
        return std::nullopt;
    return entries;
}

bool ClipboardMonitor::restrictPasteboardToCurrentHost()
{
    if (!m_currentHostRewriteEnabled)
        return false;
    const auto items = m_pasteboard.items();
    if (items.empty())
        return false;
    std::vector<std::vector<PasteboardEntry>> copies;
    for (const auto& item : items) {
        if (!item)
            continue;
        if (auto copy = currentHostItemCopy(*item))
            copies.push_back(std::move(*copy));
    }
    if (copies.empty())
        return false;
    // The clipboard here holds one item; the first copy stands for the content.
    m_pasteboard.clearContents();
    const bool written = m_pasteboard.writeItem(copies.front());
    m_lastChangeCount = m_pasteboard.changeCount();
    return written;
}

void ClipboardMonitor::reportCopied(const QString& displayTitle)
{
    logOutcome(QStringLiteral("copied a clip to the clipboard"));
    setStatus(QStringLiteral("Copied ") + displayTitle + QStringLiteral(" to clipboard"));
}

void ClipboardMonitor::announceRestored()
{
    logOutcome(QStringLiteral("skipped a clip restored to the clipboard"));
    if (!m_pasteOutcomeTold)
        setStatus(restoredToClipboardStatus());
}

void ClipboardMonitor::reportPasted(const QString& displayTitle)
{
    m_pasteOutcomeTold = true;
    logOutcome(QStringLiteral("pasted a clip into the active app"));
    setStatus(QStringLiteral("Pasted ") + displayTitle + QStringLiteral(" into active app"));
}

void ClipboardMonitor::reportAccessibilityNeeded()
{
    logOutcome(QStringLiteral("could not paste automatically outside an X11 session"));
    setStatus(QStringLiteral("Use an X11 session to paste automatically"));
}

void ClipboardMonitor::reportCopiedNoTarget(const QString& displayTitle)
{
    // The paste's outcome: the capture of the restored clip, which a busy
    // machine may finish later, does not hide it.
    m_pasteOutcomeTold = true;
    logOutcome(QStringLiteral("copied a clip with no app to paste into"));
    setStatus(QStringLiteral("Copied ") + displayTitle + QStringLiteral(". Select an app to paste."));
}

void ClipboardMonitor::reportCopiedPressPasteKey()
{
    m_pasteOutcomeTold = true;
    logOutcome(QStringLiteral("copied a clip for the paste key"));
    setStatus(QStringLiteral("Copied \u2014 press the paste key"));
}

void ClipboardMonitor::reportMoved(const QString& displayTitle, const QString& folderDisplayName)
{
    logOutcome(QStringLiteral("moved a clip to a folder"));
    setStatus(QStringLiteral("Moved ") + displayTitle + QStringLiteral(" to ") + folderDisplayName);
}

void ClipboardMonitor::reportDeleted(const QString& displayTitle, const QString& fingerprintValue)
{
    logOutcome(QStringLiteral("deleted a clip"));
    setStatus(QStringLiteral("Deleted ") + displayTitle);
    suppressIfCurrentContentMatches(fingerprintValue);
}

void ClipboardMonitor::reportDeletedClips(const QString& folderDisplayName, qint64 count)
{
    logOutcome(QStringLiteral("deleted a folder and %1 clips").arg(count));
    setStatus(QStringLiteral("Deleted ") + folderDisplayName + QStringLiteral(" and ") + QString::number(count) + QStringLiteral(" clips"));
}

void ClipboardMonitor::reportCopied(const ClipItem& clip)
{
    reportCopied(clip.displayTitle());
}

void ClipboardMonitor::reportPasted(const ClipItem& clip)
{
    reportPasted(clip.displayTitle());
}

void ClipboardMonitor::reportCopiedNoTarget(const ClipItem& clip)
{
    reportCopiedNoTarget(clip.displayTitle());
}

void ClipboardMonitor::reportMoved(const ClipItem& clip, const ClipCategory& folder)
{
    reportMoved(clip.displayTitle(), folder.displayName);
}

void ClipboardMonitor::reportDeleted(const ClipItem& clip)
{
    reportDeleted(clip.displayTitle(), clip.fingerprintValue());
}

void ClipboardMonitor::reportDeletedClips(const ClipCategory& folder, qint64 count)
{
    reportDeletedClips(folder.displayName, count);
}

Expected<std::optional<ParsedClip>> ClipboardMonitor::parseCurrentContent()
{
    m_lastChangeCount = m_pasteboard.changeCount();
    applyCaptureLimit();
    Expected<std::optional<ParsedClip>> result = m_parser.parse(m_pasteboard, resolveSource());
    m_pasteboard.releaseReadBytes();
    return result;
}

void ClipboardMonitor::suppressCurrentPasteboard()
{
    Expected<std::optional<ParsedClip>> result = parseCurrentContent();
    if (!result || !*result) {
        m_suppressedFingerprint.reset();
        return;
    }
    m_suppressedFingerprint = (*result)->fingerprint.value;
    m_store.deleteParsedPayloadFiles(**result);
}

void ClipboardMonitor::suppressIfCurrentContentMatches(const QString& fingerprint)
{
    Expected<std::optional<ParsedClip>> result = parseCurrentContent();
    if (!result || !*result)
        return;
    if ((*result)->fingerprint.value == fingerprint)
        m_suppressedFingerprint = fingerprint;
    m_store.deleteParsedPayloadFiles(**result);
}

void ClipboardMonitor::setNextCapturedClipTitle(const QString& title, std::optional<QString> fingerprint)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty()) {
        m_nextCapturedClipTitle.reset();
        m_nextCapturedClipFingerprint.reset();
    } else {
        m_nextCapturedClipTitle = trimmed;
        m_nextCapturedClipFingerprint = std::move(fingerprint);
    }
}

} // namespace vorlen
