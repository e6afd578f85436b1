#pragma once

#include "model/ClipFingerprinting.h"
#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "platform/MemoryDefaultsStore.h"
#include "platform/ModelContext.h"
#include "store/ClipStore.h"
#include "support/ManualClock.h"
#include "support/MemoryKeychain.h"
#include "support/TempHome.h"

namespace vorlen {

// A copied short text as capture hands it to the store, its bytes sealed into
// the vault unless `withPayload` is false.
inline ParsedClip benchTextCapture(PayloadVault& vault, const QString& text, bool withPayload = true)
{
    const QByteArray bytes = text.toUtf8();
    ParsedClip parsed;
    parsed.kind = ClipKind::text;
    parsed.previewTitle = text;
    parsed.source = SourceApplication { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), std::nullopt };
    if (withPayload) {
        parsed.representations.append(ClipRepresentation { QStringLiteral("text/plain;charset=utf-8"),
            ClipRepresentationRole::plainText, *vault.storePayload(bytes, QStringLiteral("txt")), std::nullopt });
    }
    parsed.fingerprint.value = makeFingerprint({ fingerprintComponent(ClipRepresentationRole::plainText, bytes) });
    parsed.payloadByteCount = bytes.size();
    return parsed;
}

// One user's files: a home with a database of `clips` text clips and their
// sealed payloads, written once and opened by every start.
struct BenchHome {
    test::TempHome home;
    std::shared_ptr<test::MemoryKeychain> keychain = std::make_shared<test::MemoryKeychain>();
    MemoryDefaultsStore defaults;
    test::ManualClock clock;

    explicit BenchHome(int clips)
    {
        defaults.setBool(QStringLiteral("hasCompletedOnboarding"), true);
        defaults.setInteger(QStringLiteral("onboardingVersion"), 13);
        defaults.setInteger(QStringLiteral("demoClipSeedVersion"), 1000);
        defaults.setInteger(QStringLiteral("maxClips"), 200000);
        if (clips == 0)
            return;
        auto vault = *PayloadVault::create(keychain);
        UserPreferences preferences(defaults);
        ClipStore store(*vault, preferences, false, clock);
        for (int i = 0; i < clips; ++i) {
            const ParsedClip parsed
                = benchTextCapture(*vault, QStringLiteral("copied text number %1, long enough to look like a real note").arg(i));
            store.context().insert(ClipItem::initFromParsedClip(parsed, ClipCategory::history(), clock.now().addingSeconds(i)));
        }
        (void)store.context().save();
    }
};


} // namespace vorlen
