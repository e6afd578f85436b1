#pragma once

#include "model/ClipFingerprinting.h"
#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "platform/MemoryDefaultsStore.h"
#include "platform/persistence/ModelContext.h"
#include "store/ClipStore.h"
#include "support/ManualClock.h"
#include "support/MemoryKeychain.h"
#include "support/TempHome.h"
#include "support/store/TestWorld.h"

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
// Each start makes its own preferences and vault over the home's defaults and keychain.
struct BenchHome : test::TestWorld {
    explicit BenchHome(int clips)
        : test::TestWorld({ .onboarded = true })
    {
        preferences->setMaxClips(200000);
        if (clips == 0)
            return;
        ClipStore& written = openStore();
        for (int i = 0; i < clips; ++i) {
            const ParsedClip parsed
                = benchTextCapture(*vault, QStringLiteral("copied text number %1, long enough to look like a real note").arg(i));
            written.context().insert(ClipItem::initFromParsedClip(parsed, ClipCategory::history(), clock.now().addingSeconds(i)));
        }
        (void)written.context().save();
        store.reset();
    }
};


} // namespace vorlen
