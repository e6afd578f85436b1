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
    // The name of an operation file this machine writes: its writer's id, a
    // random part, ".json". What is written under one name is never changed.
    static QString makeOperationFileName(const QString& writer);
    static bool isOperationFileOf(const QString& fileName, const QString& writer);
    // What an operation file of an earlier build (no header) begins with
    // once opened, for DriveKeys::checkHead.
    static QByteArrayView legacyPlainPrefix() { return "{\"kind\":"; }
    // The bytes of an operation file, opened with the sync keys, decoded and
    // validated. The errors of DriveKeys::open when it does not open.
    static Expected<DriveOperation> openFile(QByteArrayView sealed, const DriveKeys& keys);
    Expected<QByteArray> sealFile(const DriveKeys& keys) const;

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
    // How many times the writer wrote its file (0 when a file does not say):
    // of two copies of one writer's file, the greater is the later.
    qint64 generation = 0;

    // What a reader accepts of a file named `fileName`: version 3, the file
    // named exactly after the writer, the writer a UUID, every operation
    // valid. One failure rejects the whole file.
    Expected<void> validate(const QString& fileName) const;

    // The names of state files: a writer's id (a UUID, either case) and
    // ".json". Nothing else in "State" is a state file of this layout.
    static bool isStateFileName(const QString& fileName);
    // The state file a sync tool's conflict copy stands for: the writer's id
    // and ".json", of a name that begins with a writer's id, ends in ".json"
    // and says "conflict" between the two (syncthing's
    // "<id>.sync-conflict-<date>-<time>-<device>.json", the "<id> (… conflicted
    // copy …).json" of the common cloud clients). Nothing for any other name.
    static std::optional<QString> conflictCopyOf(const QString& fileName);
    static QByteArrayView legacyPlainPrefix() { return "{\"operations\":"; }
    // The bytes of the state file `fileName` (or of a conflict copy of it),
    // opened with the sync keys, decoded and validated; the errors of
    // DriveKeys::open when it does not open.
    static Expected<DriveSnapshot> openFile(QByteArrayView sealed, const QString& fileName, const DriveKeys& keys);
    Expected<QByteArray> sealFile(const DriveKeys& keys) const;

    SortedJson toSortedJson() const;
    static std::optional<DriveSnapshot> fromJson(const QJsonValue& value);

    friend bool operator==(const DriveSnapshot&, const DriveSnapshot&) = default;
};

// The plain bytes of this machine's state file, before sealing.
Expected<QByteArray> encodeSortedJSONSnapshot(qint64 version, const QString& writer, const QList<DriveOperation>& operations);

// A state or operation file as sealed: the plain JSON padded to a size bucket
// as blobs are (the size gives neither the number of clips nor the length of
// one), then sealed. A file without the header of DriveKeys was written
// unpadded by an earlier build and is read as it is.
QByteArray sealDriveRecordFile(const DriveKeys& keys, QByteArray plain);
Expected<QByteArray> openDriveRecordFile(QByteArrayView sealed, const DriveKeys& keys);
// The check of a state or operation file's first bytes before the rest is
// read (DriveFileHeadCheck): DriveKeys::checkHead, and for a file with the
// header, a size that padding gives; anything else is damaged. `legacyPrefix`
// is what the kind's plain JSON begins with.
Expected<void> checkDriveRecordFileHead(const DriveKeys& keys, QByteArrayView head, qint64 size, QByteArrayView legacyPrefix);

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
