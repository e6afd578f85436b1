#pragma once

#include "model/ClipFingerprinting.h"
#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "platform/MemoryDefaultsStore.h"
#include "previews/ThumbnailService.h"
#include "store/ClipIngest.h"
#include "store/ClipEdits.h"
#include "store/ClipPayloadAccess.h"
#include "store/ClipStore.h"
#include "store/ClipSyncControls.h"
#include "support/EventLoopWait.h"
#include "support/FakeMemoryPressureSource.h"
#include "support/ManualClock.h"
#include "support/MemoryKeychain.h"
#include "support/TempHome.h"
#include "support/store/TestWorld.h"

#include <gtest/gtest.h>

namespace vorlen::test {

struct Flavour {
    ClipRepresentationRole role;
    QByteArray bytes;
    QString type = {};
};

// The thumbnail service over a real store (a database file in a temporary
// home, a real vault), a manual clock and a pressure source the test raises.
// Link previews search through `client` and `renderer` when given (they must
// outlive the harness), else only the disk cache in the temporary home.
struct ThumbnailHarness : TestWorld {
    FakeMemoryPressureSource pressure;
    std::unique_ptr<ThumbnailService> service;
    int captures = 0;

    explicit ThumbnailHarness(HttpClient* client = nullptr, SnapshotRenderer* renderer = nullptr)
    {
        openStore();
        LinkPreviewWeb web;
        web.client = client;
        web.renderer = renderer;
        service = std::make_unique<ThumbnailService>(parts(), &pressure, std::move(web));
    }

    // What the application state makes the service over, from this world's store.
    ThumbnailStoreParts parts() { return ThumbnailStoreParts { *store, store->payloadAccess(), store->edits(), store->syncControls(), *vault, storeClock() }; }

    ~ThumbnailHarness()
    {
        service.reset();
        store.reset();
    }

    static QString defaultType(ClipRepresentationRole role)
    {
        switch (role) {
        case ClipRepresentationRole::plainText: return QStringLiteral("text/plain;charset=utf-8");
        case ClipRepresentationRole::url: return QStringLiteral("text/x-moz-url");
        case ClipRepresentationRole::fileURL: return QStringLiteral("text/uri-list");
        case ClipRepresentationRole::html: return QStringLiteral("text/html");
        case ClipRepresentationRole::richText: return QStringLiteral("text/rtf");
        case ClipRepresentationRole::png: return QStringLiteral("image/png");
        case ClipRepresentationRole::tiff: return QStringLiteral("image/tiff");
        case ClipRepresentationRole::pdf: return QStringLiteral("application/pdf");
        case ClipRepresentationRole::svg: return QStringLiteral("image/svg+xml");
        default: return QStringLiteral("application/octet-stream");
        }
    }

    // A capture as the parser hands it to the store, payloads sealed.
    ClipItemPtr addClip(ClipKind kind, const QList<Flavour>& flavours, const QString& title = QStringLiteral("Clip"),
        const QString& subtitle = {}, SourceApplication source = {})
    {
        ParsedClip parsed;
        parsed.kind = kind;
        parsed.previewTitle = title;
        parsed.previewSubtitle = subtitle;
        parsed.source = std::move(source);
        QList<QByteArray> components { QByteArray::number(++captures) };
        for (const Flavour& flavour : flavours) {
            auto ref = vault->storePayload(flavour.bytes, QStringLiteral("bin"));
            EXPECT_TRUE(ref.has_value());
            parsed.representations.append(ClipRepresentation { flavour.type.isEmpty() ? defaultType(flavour.role) : flavour.type,
                flavour.role, ref.value_or(ClipPayloadRef {}), std::nullopt });
            components.append(fingerprintComponent(flavour.role, flavour.bytes));
            parsed.payloadByteCount += flavour.bytes.size();
        }
        parsed.fingerprint.value = makeFingerprint(components);
        store->ingest().insertCapturedClip(parsed);
        clock.advance(1);
        for (const ClipItemPtr& clip : store->clips())
            if (clip->fingerprintValue() == parsed.fingerprint.value)
                return clip;
        ADD_FAILURE() << "clip not stored: " << title.toStdString();
        return nullptr;
    }

    ClipItemPtr addFileClip(const QString& path, SourceApplication source = {})
    {
        return addClip(ClipKind::file, { { ClipRepresentationRole::fileURL, QUrl::fromLocalFile(path).toEncoded() } },
            QFileInfo(path).fileName(), QString(), std::move(source));
    }

    // Lets a warm run to its end: the manual clock moves past each wait,
    // the worker thread and the event loop do the rest.
    bool finish(const TaskHandle& handle, double step = 0.05)
    {
        return waitUntil([&] {
            clock.advance(step);
            return !handle.isPending();
        }, 30000, 2);
    }

    bool warm(const ClipItemPtr& clip) { return finish(service->prewarmClip(clip)); }
};

} // namespace vorlen::test
