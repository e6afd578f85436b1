#pragma once

#include "model/ClipItemSnapshot.h"
#include "model/ClipRepresentation.h"
#include "platform/Date.h"
#include "platform/Error.h"
#include "sync/SortedJson.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace vorlen {

class ClipItem;

// A file of a file clip carried as payloads: the payload of the clip's file
// URL that names it, and the payload holding its archived contents.
struct CloudPortableFile {
    ClipPayloadRef urlPayload;
    ClipPayloadRef archive;
    QString name;

    SortedJson toSortedJson() const;
    static std::optional<CloudPortableFile> fromJson(const QJsonValue& value);
    friend bool operator==(const CloudPortableFile&, const CloudPortableFile&) = default;
};

// The body of a "clip" record. Payload bytes never travel in it: each
// representation, and the source icon, names a payload file that travels on
// its own.
struct CloudClip : ClipRecordFields {
    std::optional<ClipPayloadRef> sourceIcon;
    QList<ClipRepresentation> representations;
    QList<CloudPortableFile> portableFiles;

    // The body of a stored clip; the caller decides the icon reference. Only
    // reads the clip (its representations through the record's decode cache).
    static CloudClip initFromClipItem(const ClipItem& clip, std::optional<ClipPayloadRef> sourceIcon);
    // What the store makes a received clip from: no icon image, no payloads.
    ClipItemSnapshot makeSnapshot() const;
    // Writes the record's fields and representations onto a stored clip,
    // each through its setter; the clip's id and icon are left as they are.
    void writeTo(ClipItem& clip) const;
    // Every payload file the body needs: each representation's, the icon's,
    // each portable file's archive; repeats kept, in that order.
    QList<ClipPayloadRef> payloadReferences() const;

    // All fields equal; numbers compare numerically, so a NaN is never equal.
    static bool isEqual(const CloudClip& a, const CloudClip& b);
    friend bool operator==(const CloudClip& a, const CloudClip& b) { return isEqual(a, b); }

    SortedJson toSortedJson() const;
    static std::optional<CloudClip> fromJson(const QJsonValue& value);
    static Expected<CloudClip> decode(const QByteArray& body);
};

Expected<QByteArray> encodeSortedJSONClip(const CloudClip& clip);

} // namespace vorlen
