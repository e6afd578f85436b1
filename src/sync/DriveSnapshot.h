#pragma once

#include "platform/Error.h"
#include "sync/DriveKeys.h"
#include "sync/SortedJson.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace vorlen {

// One journal record as it travels through the sync folder: the entry's name,
// kind and envelope bytes, unchanged.
struct DriveOperation {
    QString name;
    QString kind;
    QByteArray wireData;

    // The kinds that travel through the folder; "asset" belongs to the cloud
    // record engine and never does.
    static bool isAcceptedKind(const QString& kind);
    // A safe name, an accepted kind, and an envelope of version 2 with a
    // counter a reader accepts; anything else is an invalid record.
    Expected<void> validate() const;

    // The names of operation files: any visible name ending in ".json".
    static bool isOperationFileName(const QString& fileName);
    // The bytes of an operation file, opened with the sync keys, decoded and
    // validated. `unopened` is set when no key opens them (another writer's
    // key, or not a sealed file at all).
    static Expected<DriveOperation> openFile(QByteArrayView sealed, const DriveKeys& keys, bool* unopened = nullptr);

    SortedJson toSortedJson() const;
    static std::optional<DriveOperation> fromJson(const QJsonValue& value);

    friend bool operator==(const DriveOperation&, const DriveOperation&) = default;
};

// The whole journal of one machine, the one file it writes into "State".
struct DriveSnapshot {
    static constexpr qint64 currentVersion = 3;

    qint64 version = currentVersion;
    QString writer;
    QList<DriveOperation> operations;

    // What a reader accepts of a file named `fileName`: version 3, the file
    // named exactly after the writer, the writer a UUID, every operation
    // valid. One failure rejects the whole file.
    Expected<void> validate(const QString& fileName) const;

    // The names of state files: a writer's id (a UUID, either case) and
    // ".json". Nothing else in "State" is a state file of this layout.
    static bool isStateFileName(const QString& fileName);
    // The bytes of the state file `fileName`, opened with the sync keys,
    // decoded and validated; `unopened` as for an operation file.
    static Expected<DriveSnapshot> openFile(QByteArrayView sealed, const QString& fileName, const DriveKeys& keys,
        bool* unopened = nullptr);

    SortedJson toSortedJson() const;
    static std::optional<DriveSnapshot> fromJson(const QJsonValue& value);

    friend bool operator==(const DriveSnapshot&, const DriveSnapshot&) = default;
};

// The plain bytes of this machine's state file, before sealing.
Expected<QByteArray> encodeSortedJSONSnapshot(qint64 version, const QString& writer, const QList<DriveOperation>& operations);

// Names in the "Payloads" folder as earlier versions wrote them (read still,
// never written; DriveBlobs.h has the names written now): A-B-C.blob, A the
// SHA-256 of the payload's vault file name, B its byte count, C the SHA-256
// of the plain payload, which is sealed unpadded.
struct DriveBlobName {
    QString fileNameDigest;
    QString byteCount;
    QString contentDigest;

    // "A-B", the part a machine that needs the payload looks for.
    static QString payloadBlobKey(const QString& fileName, qint64 byteCount);
    static QString make(const QString& fileName, qint64 byteCount, const QString& contentDigest);
    // Splits a name ending in ".blob" at "-" into at most three parts (the
    // third keeps the rest), empty parts dropped; nothing unless exactly three.
    static std::optional<DriveBlobName> split(const QString& name);

    QString key() const { return fileNameDigest + QLatin1Char('-') + byteCount; }
};

} // namespace vorlen
