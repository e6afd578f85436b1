/*
 * Tests set the clipboard content, preferences and queued outcomes, then drive the monitor by a
 * direct poll or by the clock. The monitor reads through the parser and hands each parsed clip to
 * the store, which records the calls instead of keeping clips. Assertions read those records and
 * the monitor's status. The objects share one vault and one clock, so a fresh harness per case
 * keeps state apart.
 */
#pragma once

// A clipboard monitor over the memory clipboard, the real parser with a vault
// in a temporary home, a manual clock and a store whose outcomes the test picks.

#include "capture/ClipboardMonitor.h"
#include "capture/ClipboardMonitorAdapters.h"
#include "capture/ClipboardParser.h"
#include "model/PayloadVault.h"
#include "support/FakeFrontmostApplication.h"
#include "support/ManualClock.h"
#include "support/MemoryKeychain.h"
#include "support/MemoryPasteboard.h"
#include "support/TempHome.h"

#include <QDir>
#include <QSet>

#include <deque>

namespace vorlen::test {

class ScriptedStore final : public CaptureIngesting {
public:
    ClipInsertOutcome insertCapturedClip(const ParsedClip& parsed) override
    {
        // Recorded before the outcome is chosen, so a clip answered with likelySecret() still
        // counts in inserted.
        inserted.push_back(parsed);
        // One queued outcome affects one insertion: with movedToFront() queued, the first clip
        // gets it and the second is saved.
        if (outcomes.empty())
            return ClipInsertOutcome::saved();
        ClipInsertOutcome next = outcomes.front();
        outcomes.pop_front();
        return next;
    }
    // Only notes the request; the payload files stay in the vault, so payloadFileCount() does not
    // drop.
    void deleteParsedPayloadFiles(const ParsedClip& parsed) override { deleted.push_back(parsed); }
    void applyCapturedTitle(const QString& fingerprint, const QString& title) override
    {
        appliedTitles.emplace_back(fingerprint, title);
    }
    void setLastErrorMessage(const QString& message) override { lastErrorMessage = message; }
    bool isDeletedContent(const QString& fingerprint) override { return deletedContent.contains(fingerprint); }

    std::deque<ClipInsertOutcome> outcomes;
    std::vector<ParsedClip> inserted;
    std::vector<ParsedClip> deleted;
    std::vector<std::pair<QString, QString>> appliedTitles;
    // Empty until the first report, which tells no report from an empty message.
    std::optional<QString> lastErrorMessage;
    QSet<QString> deletedContent;
};

class SettablePreferences final : public CapturePreferences {
public:
    bool capturePaused() const override { return paused; }
    bool iCloudSyncEnabled() const override { return syncEnabled; }
    bool sensitiveDetectionEnabled() const override { return sensitiveDetection; }
    qint64 maxCapturedPayloadBytes() const override { return maxPayloadBytes; }

    bool paused = false;
    bool syncEnabled = false;
    bool sensitiveDetection = true;
    qint64 maxPayloadBytes = 50'000'000;
};

inline std::vector<PasteboardEntry> textEntries(const QByteArray& text)
{
    return { { QStringLiteral("UTF8_STRING"), text } };
}

struct MonitorHarness {
    MonitorHarness()
    {
        frontmost.setInfo(FrontmostApplicationInfo { QStringLiteral("org.example.Editor"), QStringLiteral("Editor"), std::nullopt });
    }

    // Payload files the vault holds right now.
    int payloadFileCount() const
    {
        return int(vault->storedFiles().size());
    }
    // The fingerprint the parser gives the current content (its files are left in the vault).
    QString currentFingerprint()
    {
        // Parser and clipboard get the limit together, since content over it is left out and would
        // change the fingerprint.
        parser.setMaxPayloadBytes(preferences.maxPayloadBytes);
        pasteboard.setMaximumReadBytes(preferences.maxPayloadBytes);
        auto parsed = parser.parse(pasteboard, SourceApplication {});
        // A failed parse and one that finds nothing to keep both give an empty string.
        return parsed && *parsed ? (*parsed)->fingerprint.value : QString();
    }

    // Declaration order matters: the home must exist before the vault and outlive it.
    TempHome home;
    std::shared_ptr<PayloadVault> vault = PayloadVault::create(std::make_shared<MemoryKeychain>()).value();
    ClipboardParser parser { vault };
    ClipboardParserAdapter parserAdapter { parser };
    MemoryPasteboard pasteboard;
    ScriptedStore store;
    SettablePreferences preferences;
    FakeFrontmostApplication frontmost;
    ManualClock clock;
    // Last, because it is built from the members above and must be destroyed before them.
    ClipboardMonitor monitor { pasteboard, parserAdapter, store, preferences, SourceAppResolver(frontmost), clock };
};

} // namespace vorlen::test
