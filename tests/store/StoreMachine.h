#pragma once

#include "model/ClipFingerprinting.h"
#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "store/ClipIngest.h"
#include "store/ClipStore.h"
#include "support/ManualClock.h"
#include "support/StoredPayloads.h"
#include "support/store/TestWorld.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace vorlen::test {

// One machine of a user: its own world (home folder with a real database
// file, a vault, preferences over memory defaults, and a store opened on
// demand). Every machine of a test shares one clock and one vault key, so
// sealed payloads can travel between them.
class StoreMachine {
public:
    static QByteArray sharedKey() { return QByteArray(32, '\x5a'); }

    explicit StoreMachine(ManualClock& clock)
        : clock(clock)
    {
    }

    // Samples are seeded only where a test asks for them.
    void skipSamples() { skipSampleClips(defaults); }

    ClipStore& open(CloudSyncCoordinatorFactory factory = {}) { return world.openStore(false, std::move(factory)); }

    ParsedClip textCapture(const QString& text)
    {
        ParsedClip parsed;
        parsed.kind = ClipKind::text;
        parsed.previewTitle = text;
        parsed.source = SourceApplication { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), std::nullopt };
        const QByteArray bytes = text.toUtf8();
        Expected<ClipPayloadRef> ref = vault->storePayload(bytes, QStringLiteral("txt"));
        EXPECT_TRUE(ref.has_value());
        parsed.representations.append(ClipRepresentation { QStringLiteral("text/plain;charset=utf-8"),
            ClipRepresentationRole::plainText, ref.value_or(ClipPayloadRef {}), std::nullopt });
        parsed.payloadByteCount = bytes.size();
        parsed.fingerprint.value = makeFingerprint({ fingerprintComponent(ClipRepresentationRole::plainText, bytes) });
        return parsed;
    }

    // Captures a text into the history and lets the debounced work run.
    ClipItemPtr capture(const QString& text)
    {
        store->ingest().insertCapturedClip(textCapture(text));
        settle();
        return clipWithTitle(text, QStringLiteral("history"));
    }

    // Runs every debounced save and start task that is due.
    void settle() { clock.advance(1.0); }

    ClipItemPtr clipWithTitle(const QString& title, const QString& folder) const
    {
        for (const ClipItemPtr& clip : store->clips()) {
            if (clip->previewTitle() == title && clip->categoryRaw() == folder)
                return clip;
        }
        return nullptr;
    }

    // "folder/title" of every published clip, sorted, for comparing machines.
    QStringList contents() const
    {
        QStringList result;
        for (const ClipItemPtr& clip : store->clips())
            result.append(clip->categoryRaw() + QLatin1Char('/') + clip->previewTitle());
        result.sort();
        return result;
    }

    QSet<QUuid> ids() const
    {
        QSet<QUuid> result;
        for (const ClipItemPtr& clip : store->clips())
            result.insert(clip->id());
        return result;
    }

    bool payloadExists(const QString& fileName) const
    {
        return vault->exists(fileName);
    }

    QStringList payloadFiles() const { return storedPayloadNames(*vault); }

    ManualClock& clock;
    TestWorld world { { .sampleClips = SampleClips::seeded, .vaultKey = sharedKey(), .storeClock = &clock } };
    TempHome& home = world.home;
    DefaultsStore& defaults = world.defaults;
    std::shared_ptr<PayloadVault>& vault = world.vault;
    std::unique_ptr<UserPreferences>& preferences = world.preferences;
    std::unique_ptr<ClipStore>& store = world.store;
};

} // namespace vorlen::test
