#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace vorlen {

// Stored and sent by case name; the raw value of every case is its name.

enum class ClipKind { text, link, image, screenshot, file, color, richText, unknown };

QString rawValue(ClipKind kind);
std::optional<ClipKind> clipKindFromRaw(const QString& raw);
const QList<ClipKind>& allClipKinds();
// The default title of a clip of this kind ("Formatted Text" for richText, "Clip" for unknown).
QString kindWord(ClipKind kind);

enum class ClipRepresentationRole { plainText, richText, html, url, fileURL, png, tiff, pdf, svg, color, raw };

QString rawValue(ClipRepresentationRole role);
std::optional<ClipRepresentationRole> clipRepresentationRoleFromRaw(const QString& raw);
const QList<ClipRepresentationRole>& allClipRepresentationRoles();

enum class ClipFolderColor { gray, red, yellow, green, orange, purple, blue, teal, pink, indigo };

QString rawValue(ClipFolderColor color);
std::optional<ClipFolderColor> clipFolderColorFromRaw(const QString& raw);
const QList<ClipFolderColor>& allClipFolderColors();
// "Gray", "Red", ...: the raw value with its first letter in upper case.
QString displayName(ClipFolderColor color);

} // namespace vorlen
