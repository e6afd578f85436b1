#pragma once

#include "model/ClipRepresentation.h"
#include "platform/Error.h"
#include "store/order/ClipItemList.h"
#include "store/ClipList.h"
#include "store/ClipStoreHost.h"
#include "store/database/PayloadFiles.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vorlen {

class ClipDatabase;
class PayloadVault;

// Reading the clips' payloads: their bytes (a missing file restored from the
// record's sealed copy first), their text, their preview image, and the check
// of every payload file after a launch.
//
// A part of the store: it reads the store's published list and reports on its
// error line through its host. Reached as `ClipStore::payloadAccess()`.
class ClipPayloadAccess {
public:
    ClipPayloadAccess(const ClipList& list, ClipDatabase& database, PayloadVault& vault, Clock& clock,
        ClipStoreHost& host);
    ClipPayloadAccess(const ClipPayloadAccess&) = delete;
    ClipPayloadAccess& operator=(const ClipPayloadAccess&) = delete;

    Expected<QByteArray> payloadData(const ClipRepresentation& representation);
    Expected<void> verifyPayloadFiles(const ClipItem& clip);
    void reverifyPayloadFiles(const ClipItem& clip);
    QString plainText(const ClipItem& clip);
    bool hasTextContent(const ClipItem& clip) const;
    void storePreviewImage(const QByteArray& pngData, ClipItemPtr clip);
    // Binds a stored clip's payload files to it and their forms
    // (PayloadVault::bindPayload), those of at most bindAtOnceLimit bytes at
    // once; the launch's check binds the rest.
    void bindPayloadFiles(const ClipItem& clip);
    static constexpr qint64 bindAtOnceLimit = 256 * 1024;
    const QHash<QUuid, QStringList>& verifiedPayloadFileNames() const;

    // A pass over the payload files off the main thread, run once after
    // start-up: the clips whose content does not open are said once on the
    // error line and in the log, and payload files that nothing names and
    // that are older than `orphanAge` seconds are removed (never while the
    // recovery database stands in). `alsoNamed` are names the caller still
    // needs (its undo steps). The future finishes once the report is applied.
    static constexpr double orphanAge = 24 * 60 * 60;
    QFuture<PayloadCheckReport> checkPayloadFiles(const QSet<QString>& alsoNamed = {});
    // The check's work uses the vault: the store waits for it before going.
    void waitForPayloadCheck() { m_checkWork.waitForFinished(); }
    // For tests: run on the worker once the lists are final, before it looks at the files.
    static void setBeforeLookingAtFilesForTests(std::function<void()> hook);

private:
    std::optional<QString> representationText(const ClipRepresentation& representation);
    // The payload check copies the clips' rows as the file holds them, a
    // few milliseconds per turn of the event loop, and a worker opens and
    // decodes each step's copies while the next turns run; at the end it
    // reads again only the clips that changed or came meanwhile, then hands
    // the lists to a worker that looks at the files.
    struct PayloadCheckGathering;
    void beginPayloadCheckGathering(PayloadCheckGathering& gathering);
    // Copies at most `rows` rows more; false once no row is left.
    bool copyPayloadCheckRows(PayloadCheckGathering& gathering, qsizetype rows);
    void gatherPayloadCheckStep(const std::shared_ptr<PayloadCheckGathering>& gathering);
    void finishPayloadCheckGathering(const std::shared_ptr<PayloadCheckGathering>& gathering);
    void startPayloadCheckWork(PayloadCheckGathering& gathering, PayloadCheckRequest request);
    // Takes out of the report the clips removed, or changed to name other
    // files, while the worker looked at their files.
    void uncountClipsChangedMeanwhile(PayloadCheckReport& report) const;

    ClipStoreHost& m_host;
    const ClipList& m_list;
    ClipDatabase& m_database;
    PayloadVault& m_vault;
    Clock& m_clock;
    QFuture<PayloadCheckReport> m_checkWork;
    // What the check leaves to the event loop (its next step, its watcher)
    // is tied to this object: it goes with the part, and with it the store,
    // so no step runs once they are gone.
    QObject m_events;
};

} // namespace vorlen
