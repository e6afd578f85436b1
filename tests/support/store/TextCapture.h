/*
 * Plays the capture step for tests: the text goes into the vault, a ParsedClip is built around the
 * payload and inserted, and the stored clip is then looked up again.
 */
#pragma once

#include "model/ClipFingerprinting.h"
#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "store/ClipIngest.h"
#include "store/ClipStore.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

namespace vorlen::test {

// A copied text as capture hands it to the store; the clock moves on a second
// so the next copy is distinctly newer.
inline ClipItemPtr captureText(PayloadVault& vault, ClipStore& store, ManualClock& clock, const QString& text,
    SourceApplication source = {})
{
    auto ref = vault.storePayload(text.toUtf8(), QStringLiteral("txt"));
    // A failure here does not stop the helper: it goes on with an empty payload reference.
    EXPECT_TRUE(ref.has_value());
    ParsedClip parsed;
    parsed.kind = ClipKind::text;
    parsed.previewTitle = text;
    parsed.source = std::move(source);
    parsed.representations.append(ClipRepresentation { QStringLiteral("text/plain;charset=utf-8"),
        ClipRepresentationRole::plainText, ref.value_or(ClipPayloadRef {}), std::nullopt });
    // Counted in UTF-8 bytes, not characters: "é" counts 2.
    parsed.payloadByteCount = text.toUtf8().size();
    parsed.fingerprint.value = makeFingerprint({ fingerprintComponent(ClipRepresentationRole::plainText, text.toUtf8()) });
    store.ingest().insertCapturedClip(parsed);
    clock.advance(1);
    // The search goes by title, so of two clips with the same text the first in the store's order
    // is returned.
    for (const ClipItemPtr& clip : store.clips())
        if (clip->previewTitle() == text)
            return clip;
    ADD_FAILURE() << "clip not stored: " << text.toStdString();
    return nullptr;
}

} // namespace vorlen::test
