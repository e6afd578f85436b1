#pragma once

#include "model/ClipKind.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

namespace vorlen {

// What one clipboard representation says about the whole clip: the kind, the
// title and subtitle that cards and search show, and its pixel size. The
// parser takes the first representation, in reading order, whose title is
// not empty.
struct ClipPresentation {
    QString title;
    QString subtitle;
    ClipKind kind = ClipKind::unknown;
    qint64 width = 0;
    qint64 height = 0;

    friend bool operator==(const ClipPresentation&, const ClipPresentation&) = default;
};

// The presentation of one representation of role `role`, read from target
// `type`; never fails (unreadable bytes give an empty title or the kind word).
ClipPresentation makePresentation(ClipRepresentationRole role, const QString& type, const QByteArray& bytes);
// The same with the text of a plainText, richText or html representation
// already at hand (representationPlainText), so a large document is
// converted once for both its key and its titles.
ClipPresentation makePresentation(ClipRepresentationRole role, const QString& type, const QByteArray& bytes,
    const std::optional<QString>& plainText);

// True for a generated name: a UUID, or at least sixteen hexadecimal digits
// once hyphens are removed. Cards use it too, to hide such names.
bool isTokenLike(const QString& text);

// The URL in a text, read as strictly as a link typed by hand must be: no
// white space or control characters anywhere, a scheme of letters, digits,
// "+", "-" and "." after a leading letter, well-formed percent escapes.
// "Note: buy milk" is no URL; "https://example.com" and "mailto:a@b.c" are.
std::optional<QUrl> urlWithScheme(const QString& text);

// The host as written in the URL text (without user, port or IPv6 brackets);
// empty when the URL has no authority.
QString urlHost(const QString& urlText);

// A file URL from copied text: a file: URL as is, or a path beginning with
// "/" or "~/" (the tilde being the home folder); nothing otherwise.
std::optional<QUrl> fileURLFromText(const QByteArray& bytes);

// The http or https URL that a converted rich text consists of, with a host.
std::optional<QUrl> webLinkInText(const QString& text);

// Pixel size of an image file from its header; (0, 0) for anything that is no
// readable image, and for anything that is not a regular file (a FIFO or a
// device would block or never end).
std::pair<qint64, qint64> filePixelSize(const QUrl& fileURL);

// Width and height an SVG document declares: its first width= and height=
// attributes, else a four-number viewBox; (0, 0) when neither is there.
std::pair<double, double> svgSize(const QString& text);

// A floating-point pixel size as an integer: truncated toward zero, clamped to
// the 64-bit range, 0 for NaN.
qint64 clampedPixelCount(double value);

// Whether trimmed text reads as a colour: 3 to 8 hexadecimal digits with an
// optional hash, or containing rgb(, rgba(, hsl( or hsla( in any case.
bool looksLikeColor(const QString& trimmedText);

// Pixel size of encoded PNG, TIFF (from the header) or PDF (the first page's
// media box, in points); (0, 0) when unreadable.
std::pair<qint64, qint64> imagePixelSize(ClipRepresentationRole role, const QByteArray& bytes);

// Text trimmed of white space and line breaks at both ends.
QString trimmedText(const QString& text);

} // namespace vorlen
