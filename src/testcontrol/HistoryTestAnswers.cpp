#include "testcontrol/ProgramTestAnswers.h"

#include "app/AppState.h"
#include "capture/ClipboardMonitor.h"
#include "model/ClipFingerprinting.h"
#include "model/PayloadVault.h"
#include "store/ClipIngest.h"
#include "store/ClipPayloadAccess.h"
#include "store/ClipSyncControls.h"
#include "store/PublishedClips.h"

namespace vorlen {

namespace history_test_answers {

// "seed-texts <n>": fills the history with n short texts in one save, the
// way the store keeps copies, so that whole-program benchmarks start over a
// large home without making every copy through the clipboard.
QString seedTexts(const VorlenParts& parts, const QString& argument)
{
    PayloadVault& vault = parts.vault;
    const int count = argument.toInt();
    const Date start = parts.clock.now();
    QList<std::shared_ptr<ClipItem>> seeded;
    seeded.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QByteArray bytes = QStringLiteral("copied text number %1, long enough to look like a real note").arg(i).toUtf8();
        auto payload = vault.holdOrStorePayload(bytes, QStringLiteral("txt"));
        if (!payload)
            return QStringLiteral("failed: ") + payload.error().message;
        ParsedClip parsed;
        parsed.kind = ClipKind::text;
        parsed.previewTitle = QString::fromUtf8(bytes);
        parsed.source = SourceApplication { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), std::nullopt };
        parsed.representations.append(ClipRepresentation { QStringLiteral("text/plain;charset=utf-8"),
            ClipRepresentationRole::plainText, *payload, std::nullopt });
        parsed.fingerprint.value = makeFingerprint({ fingerprintComponent(ClipRepresentationRole::plainText, bytes) });
        parsed.payloadByteCount = bytes.size();
        std::shared_ptr<ClipItem> clip = ClipItem::initFromParsedClip(parsed, ClipCategory::history(), start.addingSeconds(i - count));
        // As a capture keeps it, so that no start has to learn it from the files.
        if (auto text = textFingerprintComponent(ClipRepresentationRole::plainText, bytes))
            clip->setPlainTextKey(vault.textKeyDigest(*text));
        seeded.append(std::move(clip));
    }
    if (auto saved = parts.ingest.insertSeededClips(seeded); !saved)
        return QStringLiteral("failed: ") + saved.error().message;
    return QStringLiteral("ok");
}

} // namespace history_test_answers

// The history as the store keeps it, and capture.
const TestAnswerTable& historyTestAnswers()
{
    using test_answers::boolean;
    using test_answers::clipAt;
    using test_answers::joinedClips;
    static const TestAnswerTable answers {
        { QStringLiteral("clip-count"),
            [](const VorlenParts& s, const QString&) { return QString::number(s.published.clips().size()); } },
        // "1" once the launch published the whole history (a large one's
        // newest clips come first, the rest after the first answer), else "0".
        { QStringLiteral("history-whole"),
            [](const VorlenParts& s, const QString&) {
                return s.published.lastReloadCompletedAt() ? QStringLiteral("1") : QStringLiteral("0");
            } },
        { QStringLiteral("clip-texts"),
            [](const VorlenParts& s, const QString&) {
                return joinedClips(s, [](const VorlenParts& parts, const ClipItem& clip) { return parts.payloads.plainText(clip); });
            } },
        { QStringLiteral("clip-titles"),
            [](const VorlenParts& s, const QString&) {
                return joinedClips(s, [](const VorlenParts&, const ClipItem& clip) { return clip.displayTitle(); });
            } },
        // "<text>;<title>;<favourite>;<folder id>" per clip, newest first: what a
        // second computer must agree on after an edit.
        { QStringLiteral("clip-states"),
            [](const VorlenParts& s, const QString&) {
                return joinedClips(s, [](const VorlenParts& parts, const ClipItem& clip) {
                    return QStringList { parts.payloads.plainText(clip), clip.displayTitle(),
                        clip.isFavorite() ? QStringLiteral("1") : QStringLiteral("0"), clip.categoryRaw() }
                        .join(u';');
                });
            } },
        // "clip-forms <position>": the forms a clip keeps, by the type each was read from.
        { QStringLiteral("clip-forms"),
            [](const VorlenParts& s, const QString& argument) {
                const ClipItemPtr clip = clipAt(s, argument);
                if (!clip)
                    return QStringLiteral("no such clip");
                QStringList types;
                for (const ClipRepresentation& representation : clip->representations())
                    types.append(representation.typeIdentifier);
                return types.join(u' ');
            } },
        { QStringLiteral("clip-source"),
            [](const VorlenParts& s, const QString& argument) {
                const ClipItemPtr clip = clipAt(s, argument);
                return clip ? clip->sourceBundleIdentifier().value_or(QStringLiteral("none")) : QStringLiteral("no such clip");
            } },
        { QStringLiteral("status"),
            [](const VorlenParts& s, const QString&) { return s.state.monitor().lastCaptureMessage(); } },
        // The first pass over the clipboard of this run is over (it reads what was copied before the start).
        { QStringLiteral("capture-settled"),
            [](const VorlenParts& s, const QString&) {
                const ClipboardMonitor& monitor = s.state.monitor();
                return boolean(monitor.isStarted() && monitor.hasAttemptedClipboardCapture() && !monitor.isCapturing());
            } },
        { QStringLiteral("sync-phase"),
            [](const VorlenParts& s, const QString&) {
                const ICloudSyncPhase& phase = s.sync.iCloudSyncPhase();
                static const char* const names[] = { "unavailable", "failed", "off", "waitingForRestart", "waitingForSystem",
                    "syncing", "synced" };
                const QString name = QString::fromLatin1(names[int(phase.kind)]);
                return phase.message.isEmpty() ? name : name + u' ' + phase.message;
            } },
        { QStringLiteral("seed-texts"), history_test_answers::seedTexts },
    };
    return answers;
}

} // namespace vorlen
