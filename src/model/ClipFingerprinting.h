#pragma once

#include "model/ClipKind.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace vorlen {

// The duplicate key of a clip. Its format is fixed byte for byte: fingerprints
// travel in tombstones to other machines and are compared after restarts, so
// every change here splits one content into two keys.
//
// A component is the bytes of one representation's contribution: a prefix in
// UTF-8, one zero byte, a body. Text-bearing roles (plain text, RTF, HTML)
// share the prefix "text" so the same words give one key whatever formats
// the copying application added.

// Trimmed at both ends, every white-space run made one space, lower-cased.
QString normalizedText(const QString& text);

// The plain text a plainText, richText or html representation carries, before
// normalisation (decoded and repaired, or converted from RTF or HTML); nothing
// for other roles and undecodable bytes. Converting a large document is slow:
// callers that need the text twice compute it once and pass it on.
std::optional<QString> representationPlainText(ClipRepresentationRole role, const QByteArray& bytes);

// The normalised text of a plainText, richText or html representation;
// nothing for other roles, undecodable bytes or text that normalises to empty.
std::optional<QString> representationText(ClipRepresentationRole role, const QByteArray& bytes);

// prefix in UTF-8, 0x00, body in UTF-8.
QByteArray componentData(const QString& prefix, const QString& body);

// The bytes read strictly as UTF-8 and normalised; nothing when they are not
// UTF-8 or normalise to empty.
std::optional<QString> utf8Text(const QByteArray& bytes);

// The component of one representation.
QByteArray fingerprintComponent(ClipRepresentationRole role, const QByteArray& bytes);
// The same with the representation's plain text already at hand.
QByteArray fingerprintComponent(ClipRepresentationRole role, const QByteArray& bytes, const std::optional<QString>& plainText);

// 64 lower-case hexadecimal digits: SHA-256 over the distinct components in
// ascending byte order, each followed by one zero byte.
QString makeFingerprint(const QList<QByteArray>& components);

// "text:<normalised text>", or "url:"/"fileURL:" + the normalised URL text;
// what the store compares text content by. It holds the whole text, so the
// store keeps only its keyed digest (PayloadVault::textKeyDigest). Nothing for
// other content.
std::optional<QString> textFingerprintComponent(ClipRepresentationRole role, const QByteArray& bytes);

} // namespace vorlen
