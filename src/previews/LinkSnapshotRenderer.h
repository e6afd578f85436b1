#pragma once

#include "previews/network/NetworkPolicy.h"
#include "previews/RenderingGate.h"
#include "previews/SnapshotRenderer.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

namespace vorlen {

// Renders pages off-screen in the snapshot helper, a separate program that
// holds the web engine, so that the program itself never loads one. Each render
// starts the helper without a display, hands it the page or the embed document
// and the network policy's exemptions, and reads a PNG back. At most three
// renders run at once in the whole program; later ones wait their turn in order
// of arrival. Without the helper every snapshot is none.
struct SnapshotTimings {
    // The helper's own limits: a page request that has not finished, and the
    // whole render counted from the start of loading.
    int requestTimeoutMs = 6000;
    int watchdogMs = 8000;
    // The pause after a finished load before the page is settled and taken.
    int settleDelayMs = 900;
    // Beyond the watchdog, for the start of the helper and its web engine on a
    // busy machine; only a helper that hangs ever meets it.
    int startAllowanceMs = 10000;
};

class LinkSnapshotRenderer final : public SnapshotRenderer {
public:
    using Timings = SnapshotTimings;

    static constexpr QSize pageSize { 1280, 960 };
    static constexpr QSize embedSize { 640, 720 };
    static constexpr int gateSlots = 3;

    // `helperPath` empty: no helper, so no snapshots. `exemptions` go to the
    // helper's copy of the network policy (tests' loopback servers only).
    explicit LinkSnapshotRenderer(QString helperPath = defaultHelperPath(), QList<NetworkPolicy::Exemption> exemptions = {},
        Timings timings = {});

    // The helper installed beside the program, or empty when it was not built.
    static QString defaultHelperPath();
    bool isAvailable() const { return !m_helperPath.isEmpty(); }

    QCoro::Task<std::optional<QImage>> snapshot(QUrl url) override;
    QCoro::Task<std::optional<QImage>> snapshotHTML(QString html, std::optional<QUrl> baseURL) override;

    // The program-wide gate every render passes.
    static RenderingGate& gate();
    static QCoro::Task<> beginRendering() { return gate().begin(); }
    static void endRendering() { gate().end(); }

    // The page an embed fragment is rendered in.
    static QString embedDocument(const QString& fragment);

private:
    QCoro::Task<std::optional<QImage>> render(QStringList arguments, QByteArray input, QSize size);

    QString m_helperPath;
    QList<NetworkPolicy::Exemption> m_exemptions;
    Timings m_timings;
};

// Whether a snapshot shows something: false for a picture mostly transparent,
// nearly all white and flat, or nearly all dark without colour; a flat picture
// passes only with some colour in it. Judged on a 48 by 36 sample.
bool isUsefulSnapshot(const QImage& snapshot);

} // namespace vorlen
