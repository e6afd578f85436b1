#pragma once

#include "model/ClipFingerprinting.h"
#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "platform/MemoryDefaultsStore.h"
#include "store/ClipStore.h"
#include "support/ManualClock.h"
#include "support/MemoryKeychain.h"
#include "support/TempHome.h"
#include "support/store/RecordingSyncCoordinator.h"
#include "support/store/TestWorld.h"
#include "support/NamedCase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace vorlen::test::storecore {

// Counts the clip rows whose text key is readable: set, not empty and no
// digest (64 lower-case hexadecimal digits, or their 32 bytes).
inline constexpr const char* readableTextKeysQuery
    = "SELECT count(*) FROM ClipItem WHERE (typeof(plainTextKey) = 'blob' AND length(plainTextKey) <> 32) "
      "OR (typeof(plainTextKey) = 'text' AND plainTextKey <> '' "
      "AND (length(plainTextKey) <> 64 OR plainTextKey GLOB '*[^0-9a-f]*'))";

// One user's files: a temporary home with a real database file, a real vault
// over the memory keychain, preferences over memory defaults and a manual
// clock. Stores can be opened, dropped and opened again over the same files.
class StoreHarness : public TestWorld {
public:
    RecordingSyncCoordinator* coordinator = nullptr;

    // The sample clips of a first start would only get in the way here.
    StoreHarness() { preferences->setMaxClips(1000); }

    // A store over the files, with a recording coordinator when `withSync`.
    ClipStore& open(bool withSync = false, bool inMemory = false)
    {
        return openWith(withSync ? recordingCoordinatorFactory(&coordinator) : CloudSyncCoordinatorFactory {}, inMemory);
    }

    ClipStore& openWith(CloudSyncCoordinatorFactory factory, bool inMemory = false)
    {
        store.reset();
        coordinator = nullptr;
        return openStore(inMemory, std::move(factory));
    }

    ClipRepresentation seal(const QByteArray& bytes, ClipRepresentationRole role, const QString& type,
        const QString& extension = QStringLiteral("txt"))
    {
        Expected<ClipPayloadRef> ref = vault->storePayload(bytes, extension);
        EXPECT_TRUE(ref.has_value());
        return ClipRepresentation { type, role, ref.value_or(ClipPayloadRef {}), std::nullopt };
    }

    // A capture as the parser would hand it over: payloads sealed, fingerprint
    // made from the same components.
    ParsedClip capture(ClipKind kind, const QList<std::pair<ClipRepresentationRole, QByteArray>>& flavours,
        const QString& title, SourceApplication source = textEditor())
    {
        ParsedClip parsed;
        parsed.kind = kind;
        parsed.previewTitle = title;
        parsed.source = std::move(source);
        QList<QByteArray> components;
        for (const auto& [role, bytes] : flavours) {
            parsed.representations.append(seal(bytes, role, typeFor(role), extensionFor(role)));
            components.append(fingerprintComponent(role, bytes));
            parsed.payloadByteCount += bytes.size();
        }
        parsed.fingerprint.value = makeFingerprint(components);
        return parsed;
    }

    ParsedClip textCapture(const QString& text, SourceApplication source = textEditor())
    {
        return capture(ClipKind::text, { { ClipRepresentationRole::plainText, text.toUtf8() } }, text, std::move(source));
    }

    ParsedClip imageCapture(const QByteArray& png, SourceApplication source = textEditor())
    {
        ParsedClip parsed = capture(ClipKind::image, { { ClipRepresentationRole::png, png } }, QStringLiteral("Image"),
            std::move(source));
        parsed.width = 4;
        parsed.height = 3;
        return parsed;
    }

    static SourceApplication textEditor()
    {
        return SourceApplication { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), QByteArray("icon") };
    }

    static SourceApplication handoff()
    {
        return SourceApplication { SourceApplication::universalClipboardBundleIdentifier(), SourceApplication::handoffName(),
            std::nullopt };
    }

    bool payloadFileExists(const ClipRepresentation& representation) const
    {
        return vault->exists(representation.payload.fileName);
    }

    ClipItemPtr clipWithTitle(const QString& title) const
    {
        for (const ClipItemPtr& clip : store->clips()) {
            if (clip->previewTitle() == title)
                return clip;
        }
        return nullptr;
    }

    QStringList titles() const
    {
        QStringList result;
        for (const ClipItemPtr& clip : store->clips())
            result.append(clip->previewTitle());
        return result;
    }

private:
    static QString typeFor(ClipRepresentationRole role)
    {
        switch (role) {
        case ClipRepresentationRole::plainText: return QStringLiteral("text/plain;charset=utf-8");
        case ClipRepresentationRole::html: return QStringLiteral("text/html");
        case ClipRepresentationRole::richText: return QStringLiteral("text/rtf");
        case ClipRepresentationRole::url: return QStringLiteral("text/x-moz-url");
        case ClipRepresentationRole::fileURL: return QStringLiteral("text/uri-list");
        case ClipRepresentationRole::png: return QStringLiteral("image/png");
        default: return QStringLiteral("application/octet-stream");
        }
    }

    static QString extensionFor(ClipRepresentationRole role)
    {
        switch (role) {
        case ClipRepresentationRole::html: return QStringLiteral("html");
        case ClipRepresentationRole::richText: return QStringLiteral("rtf");
        case ClipRepresentationRole::png: return QStringLiteral("png");
        default: return QStringLiteral("txt");
        }
    }
};

} // namespace vorlen::test::storecore
