#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <optional>

namespace vorlen {

// The clipboard vocabulary. The program thinks in portable pasteboard types
// (below); an X11 clipboard offers targets (MIME types and a few legacy atom
// names). One table says which targets stand for each type, in the order a
// reader should prefer them, and which type a target stands for. A stored
// representation keeps the target it was read from; its role stays the
// program's own key.
namespace PasteboardType {

inline constexpr QLatin1String fileURL { "public.file-url" };
inline constexpr QLatin1String url { "public.url" };
inline constexpr QLatin1String png { "public.png" };
inline constexpr QLatin1String tiff { "public.tiff" };
inline constexpr QLatin1String pdf { "com.adobe.pdf" };
inline constexpr QLatin1String svg { "public.svg-image" };
inline constexpr QLatin1String html { "public.html" };
inline constexpr QLatin1String rtf { "public.rtf" };
// The general string type.
inline constexpr QLatin1String string { "public.utf8-plain-text" };
inline constexpr QLatin1String utf16PlainText { "public.utf16-plain-text" };
inline constexpr QLatin1String plainText { "public.plain-text" };
inline constexpr QLatin1String color { "com.apple.cocoa.pasteboard.color" };

// Raster formats that are read only to be converted to PNG.
inline constexpr QLatin1String jpeg { "public.jpeg" };
inline constexpr QLatin1String webp { "org.webmproject.webp" };
inline constexpr QLatin1String gif { "com.compuserve.gif" };
inline constexpr QLatin1String bmp { "com.microsoft.bmp" };

// The program's private types keep their names as targets.
// On every item the program writes, with the string "1"; capture skips it.
inline constexpr QLatin1String internalWriteMarker { "com.kelmora.vorlen.internal-write" };
// Password managers mark what they copy with this target holding "secret".
inline constexpr QLatin1String passwordManagerHint { "x-kde-passwordManagerHint" };
// Marks content that came from another device.
inline constexpr QLatin1String remoteClipboard { "com.apple.is-remote-clipboard" };
// A clip's identifier in a drag out of the shelf.
inline constexpr QLatin1String clipIdentifier { "com.kelmora.Tamrix.clip-id" };
// The small PNG preview stored with a clip; never written to the clipboard.
inline constexpr QLatin1String previewImage { "com.tamrix.preview-image" };

} // namespace PasteboardType

// The targets that stand for a pasteboard type, most preferred first. A
// private type is its own target. Empty for a type no target stands for here
// (links travel as text on X11; see the table).
QStringList targetsForType(const QString& type);

// The pasteboard type a target stands for; nothing for targets outside the
// table. Matching ignores case and blanks around MIME parameters.
std::optional<QString> typeForTarget(const QString& target);

// True when `target` is `other` in the table's sense (same MIME type and
// parameters, case and blanks ignored).
bool sameTarget(const QString& target, const QString& other);

// Targets that mean nothing outside their owner or describe the selection
// itself: never read, never stored. X11 meta targets (TARGETS, MULTIPLE,
// TIMESTAMP, SAVE_TARGETS, INCR, DELETE, ...), the ICCCM information targets
// (HOSTNAME, USER, CLIENT_WINDOW, ...), server resources (PIXMAP, ...) and
// toolkit-private formats (application/x-qt-*, text/_moz_*, chromium/x-*,
// GTK_TEXT_BUFFER_CONTENTS, LibreOffice's internal ids, ...).
bool isIgnoredTarget(const QString& target);

// True for a target capture reads or looks for: one the table names, a
// private type, or a mark capture obeys (a password manager's, another
// device's).
bool isCaptureTarget(const QString& target);

// Legacy text targets that lose characters (STRING is Latin-1; TEXT and
// COMPOUND_TEXT are converted by the owner). Read only when no UTF-8 target
// is offered, and of those only STRING.
bool isLossyTextTarget(const QString& target);

} // namespace vorlen
