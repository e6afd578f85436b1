#pragma once

#include "platform/Date.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUuid>
#include <optional>

namespace vorlen {

// The fields of a clip record that every copy of it carries: the store's own
// snapshots and the record that travels to other machines.
struct ClipRecordFields {
    QUuid id;
    QString kindRaw;
    Date createdAt;
    Date updatedAt;
    double sortKey = 0;
    QString fingerprintValue;
    std::optional<QString> customTitle;
    QString previewTitle;
    QString previewSubtitle;
    qint64 payloadByteCount = 0;
    qint64 width = 0;
    qint64 height = 0;
    QString categoryRaw;
    bool isFavorite = false;
    std::optional<QString> sourceBundleIdentifier;
    QString sourceName;

    friend bool operator==(const ClipRecordFields&, const ClipRecordFields&) = default;
};

// A plain copy of every stored field of one clip record plus the sealed
// bytes of its payload files, by vault file name. Undo of deletions and the
// creation of clips received from other machines go through it.
struct ClipItemSnapshot : ClipRecordFields {
    // This machine's text key of the clip (not a field of the synced
    // record): an undone deletion brings it back without opening the files.
    std::optional<QString> plainTextKey;
    std::optional<QByteArray> sourceIconPNGData;
    QByteArray representationsData;
    std::optional<QByteArray> syncedPayloadsData;
    QMap<QString, QByteArray> encryptedPayloadsByFileName;

    friend bool operator==(const ClipItemSnapshot&, const ClipItemSnapshot&) = default;
};

} // namespace vorlen
