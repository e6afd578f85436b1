/*
 * Carries a clip between the local record, its snapshot and the sorted JSON body used for sync.
 * initFromClipItem copies a ClipItem into a CloudClip, toSortedJson writes it out, fromJson reads
 * it back, and writeTo or makeSnapshot turns the result into local data again. Reading is all or
 * nothing: one malformed part gives no clip. The same set of fields runs through toSortedJson,
 * fromJson and isEqual, so a new field has to join all three.
 */
#include "sync/CloudClip.h"

#include "model/ClipItem.h"
#include "sync/CloudWireValues.h"

namespace vorlen {

SortedJson CloudPortableFile::toSortedJson() const
{
    return SortedJson::object(SortedJson::Object()
            .add(QStringLiteral("archive"), vorlen::toSortedJson(archive))
            .add(QStringLiteral("name"), SortedJson::string(name))
            .add(QStringLiteral("urlPayload"), vorlen::toSortedJson(urlPayload)));
}

std::optional<CloudPortableFile> CloudPortableFile::fromJson(const QJsonValue& value)
{
    JsonFields fields(value);
    const std::optional<ClipPayloadRef> urlPayload = ClipPayloadRef::fromJson(fields.value(QStringLiteral("urlPayload")));
    const std::optional<ClipPayloadRef> archive = ClipPayloadRef::fromJson(fields.value(QStringLiteral("archive")));
    CloudPortableFile file;
    file.name = fields.string(QStringLiteral("name"));
    // Name, URL payload and archive are all required; a file with only some of them is refused
    // whole.
    if (!fields.ok() || !urlPayload || !archive)
        return std::nullopt;
    file.urlPayload = *urlPayload;
    file.archive = *archive;
    return file;
}

CloudClip CloudClip::initFromClipItem(const ClipItem& clip, std::optional<ClipPayloadRef> sourceIcon)
{
    CloudClip body;
    // The cast assigns just the base part, so a field added to ClipRecordFields comes along by
    // itself. The icon and the representations lie outside that part and are set separately, while
    // portableFiles is left empty.
    static_cast<ClipRecordFields&>(body) = clip.recordFields();
    body.sourceIcon = std::move(sourceIcon);
    body.representations = clip.representations();
    return body;
}

ClipItemSnapshot CloudClip::makeSnapshot() const
{
    ClipItemSnapshot snapshot;
    static_cast<ClipRecordFields&>(snapshot) = *this;
    // A failed encoding does not fail the snapshot: it leaves representationsData empty. The icon
    // and the portable files have no place in this copy.
    snapshot.representationsData = encodeSortedJSONRepresentations(representations).value_or(QByteArray());
    return snapshot;
}

void CloudClip::writeTo(ClipItem& clip) const
{
    // The id, sourceIcon and portableFiles are not written here, so the caller must pass the
    // record that belongs to this body and deal with the other two itself.
    clip.setKindRaw(kindRaw);
    clip.setCreatedAt(createdAt);
    clip.setUpdatedAt(updatedAt);
    clip.setSortKey(sortKey);
    clip.setFingerprintValue(fingerprintValue);
    // The titles have to be set before the repair at the end, which would otherwise work on the
    // old ones.
    clip.setCustomTitle(customTitle);
    clip.setPreviewTitle(previewTitle);
    clip.setPreviewSubtitle(previewSubtitle);
    clip.setPayloadByteCount(payloadByteCount);
    clip.setWidth(width);
    clip.setHeight(height);
    clip.setCategoryRaw(categoryRaw);
    clip.setIsFavorite(isFavorite);
    clip.setSourceBundleIdentifier(sourceBundleIdentifier);
    clip.setSourceName(sourceName);
    clip.setRepresentations(representations);
    // A peer's build may have decoded its titles twice; the file's one
    // repair of every row has run already.
    clip.repairTitleEncoding();
}

QList<ClipPayloadRef> CloudClip::payloadReferences() const
{
    QList<ClipPayloadRef> references;
    // Room for the largest result, the 1 being the icon: three representations, an icon and two
    // portable files give six references. Payloads that occur twice are listed twice.
    references.reserve(representations.size() + 1 + portableFiles.size());
    for (const ClipRepresentation& representation : representations)
        references.append(representation.payload);
    if (sourceIcon)
        references.append(*sourceIcon);
    // Only the archive of a portable file is listed; its urlPayload is not.
    for (const CloudPortableFile& file : portableFiles)
        references.append(file.archive);
    return references;
}

// Covers the same fields that toSortedJson writes. A field left out here would let two clips with
// different bodies pass as equal, so a change to it alone would go unnoticed. The lists are
// compared last, element by element, and their order counts.
bool CloudClip::isEqual(const CloudClip& a, const CloudClip& b)
{
    // Cheap and most often different fields first: the capture compares every
    // clip of the history on each save.
    return a.updatedAt == b.updatedAt && a.sortKey == b.sortKey && a.id == b.id && a.isFavorite == b.isFavorite
        && a.categoryRaw == b.categoryRaw && a.customTitle == b.customTitle && a.previewTitle == b.previewTitle
        && a.previewSubtitle == b.previewSubtitle && a.kindRaw == b.kindRaw && a.createdAt == b.createdAt
        && a.fingerprintValue == b.fingerprintValue && a.payloadByteCount == b.payloadByteCount
        && a.width == b.width && a.height == b.height && a.sourceBundleIdentifier == b.sourceBundleIdentifier
        && a.sourceName == b.sourceName && a.sourceIcon == b.sourceIcon && a.representations == b.representations
        && a.portableFiles == b.portableFiles;
}

SortedJson CloudClip::toSortedJson() const
{
    // The generic lambda serves both the representations and the optional icon. It names the
    // namespace because a plain toSortedJson would find the member being defined here, which takes
    // no argument.
    const auto nested = [](const auto& value) { return vorlen::toSortedJson(value); };
    const auto portableFile = [](const CloudPortableFile& file) { return file.toSortedJson(); };
    // The keys are added in alphabetical order, which gives a new field its place. The entries
    // made with addOptional are the ones fromJson reads as optional.
    return SortedJson::object(SortedJson::Object()
            .add(QStringLiteral("categoryRaw"), SortedJson::string(categoryRaw))
            .add(QStringLiteral("createdAt"), SortedJson::date(createdAt))
            .addOptional(QStringLiteral("customTitle"), customTitle, SortedJson::string)
            .add(QStringLiteral("fingerprintValue"), SortedJson::string(fingerprintValue))
            .add(QStringLiteral("height"), SortedJson::integer(height))
            .add(QStringLiteral("id"), SortedJson::uuid(id))
            .add(QStringLiteral("isFavorite"), SortedJson::boolean(isFavorite))
            .add(QStringLiteral("kindRaw"), SortedJson::string(kindRaw))
            .add(QStringLiteral("payloadByteCount"), SortedJson::integer(payloadByteCount))
            .add(QStringLiteral("portableFiles"), toSortedJsonArray(portableFiles, portableFile))
            .add(QStringLiteral("previewSubtitle"), SortedJson::string(previewSubtitle))
            .add(QStringLiteral("previewTitle"), SortedJson::string(previewTitle))
            .add(QStringLiteral("representations"), toSortedJsonArray(representations, nested))
            .add(QStringLiteral("sortKey"), SortedJson::number(sortKey))
            .addOptional(QStringLiteral("sourceBundleIdentifier"), sourceBundleIdentifier, SortedJson::string)
            .addOptional(QStringLiteral("sourceIcon"), sourceIcon, nested)
            .add(QStringLiteral("sourceName"), SortedJson::string(sourceName))
            .add(QStringLiteral("updatedAt"), SortedJson::date(updatedAt))
            .add(QStringLiteral("width"), SortedJson::integer(width)));
}

std::optional<CloudClip> CloudClip::fromJson(const QJsonValue& value)
{
    // Failed reads are gathered in fields and asked about once at the end, so the clip may be half
    // filled until then and must not be used earlier.
    JsonFields fields(value);
    CloudClip clip;
    const std::optional<QUuid> id = readUuid(fields, QStringLiteral("id"));
    clip.kindRaw = fields.string(QStringLiteral("kindRaw"));
    clip.createdAt = Date { fields.number(QStringLiteral("createdAt")) };
    clip.updatedAt = Date { fields.number(QStringLiteral("updatedAt")) };
    clip.sortKey = fields.number(QStringLiteral("sortKey"));
    clip.fingerprintValue = fields.string(QStringLiteral("fingerprintValue"));
    clip.customTitle = fields.optionalString(QStringLiteral("customTitle"));
    clip.previewTitle = fields.string(QStringLiteral("previewTitle"));
    clip.previewSubtitle = fields.string(QStringLiteral("previewSubtitle"));
    clip.payloadByteCount = fields.integer(QStringLiteral("payloadByteCount"));
    clip.width = fields.integer(QStringLiteral("width"));
    clip.height = fields.integer(QStringLiteral("height"));
    clip.categoryRaw = fields.string(QStringLiteral("categoryRaw"));
    clip.isFavorite = fields.boolean(QStringLiteral("isFavorite"));
    clip.sourceBundleIdentifier = fields.optionalString(QStringLiteral("sourceBundleIdentifier"));
    clip.sourceName = fields.string(QStringLiteral("sourceName"));
    // An absent icon is fine and leaves sourceIcon empty. One that is present but unreadable fails
    // the whole clip, as it would otherwise look the same as no icon.
    if (const std::optional<QJsonValue> icon = fields.optionalValue(QStringLiteral("sourceIcon"))) {
        clip.sourceIcon = ClipPayloadRef::fromJson(*icon);
        if (!clip.sourceIcon)
            fields.fail();
    }
    std::optional<QList<ClipRepresentation>> representations
        = fromJsonArray<ClipRepresentation>(fields.value(QStringLiteral("representations")));
    std::optional<QList<CloudPortableFile>> portableFiles
        = fromJsonArray<CloudPortableFile>(fields.value(QStringLiteral("portableFiles")));
    // The id and the two lists are tested on their own as well, because each is dereferenced
    // below.
    if (!fields.ok() || !id || !representations || !portableFiles)
        return std::nullopt;
    clip.id = *id;
    clip.representations = std::move(*representations);
    clip.portableFiles = std::move(*portableFiles);
    return clip;
}

// Where fromJson answers a bad value with nothing, this takes the raw bytes and reports failure as
// an error in the Expected.
Expected<CloudClip> CloudClip::decode(const QByteArray& body)
{
    return decodeSortedJSON<CloudClip>(body);
}

Expected<QByteArray> encodeSortedJSONClip(const CloudClip& clip)
{
    return encodeSortedJSONValue(clip);
}

} // namespace vorlen
