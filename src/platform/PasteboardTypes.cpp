#include "platform/PasteboardTypes.h"

#include <array>

namespace vorlen {

namespace {

struct TypeTargets {
    QLatin1String type;
    std::initializer_list<const char*> targets;
};

// Preference order within a type follows what owners put in each target:
// UTF8_STRING keeps line feeds where GTK's text/plain;charset=utf-8 sends CRLF;
// plain text/plain is ASCII with escapes from GTK, so it comes after both, and
// Latin-1 STRING last of all. text/uri-list names copied files without side
// effects; reading x-special/gnome-copied-files ends a cut in some file
// managers, so it is the last resort.
//
// No target stands for a bare URL: browsers put links on the clipboard as
// text, and Chromium's text/x-moz-url rides along with every copied image,
// where reading it would turn the image into a link.
const std::array<TypeTargets, 16>& typeTargetTable()
{
    static const std::array<TypeTargets, 16> entries { {
        { PasteboardType::fileURL, { "text/uri-list", "x-special/gnome-copied-files" } },
        { PasteboardType::url, {} },
        { PasteboardType::png, { "image/png" } },
        { PasteboardType::tiff, { "image/tiff" } },
        { PasteboardType::pdf, { "application/pdf" } },
        { PasteboardType::svg, { "image/svg+xml" } },
        { PasteboardType::html, { "text/html" } },
        { PasteboardType::rtf, { "text/rtf", "text/richtext", "application/rtf" } },
        { PasteboardType::string, { "UTF8_STRING", "text/plain;charset=utf-8", "UTF-8" } },
        { PasteboardType::utf16PlainText, { "text/plain;charset=utf-16" } },
        { PasteboardType::plainText, { "text/plain", "STRING" } },
        { PasteboardType::color, { "application/x-color" } },
        { PasteboardType::jpeg, { "image/jpeg", "image/jpg", "image/pjpeg" } },
        { PasteboardType::webp, { "image/webp" } },
        { PasteboardType::gif, { "image/gif" } },
        { PasteboardType::bmp, { "image/bmp", "image/x-bmp", "image/x-ms-bmp" } },
    } };
    return entries;
}

constexpr std::array<const char*, 3> privateTypes {
    "com.kelmora.vorlen.internal-write",
    "com.kelmora.Tamrix.clip-id",
    "com.tamrix.preview-image",
};

// Lower case, without blanks around ';' and '=' (LibreOffice writes
// "text/plain;charset=utf-8" and "text/plain;charset=UTF-8" side by side).
QString canonicalTarget(const QString& target)
{
    QString result;
    result.reserve(target.size());
    for (QChar c : target) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t'))
            continue;
        result.append(c.toLower());
    }
    return result;
}

} // namespace

bool sameTarget(const QString& target, const QString& other)
{
    return canonicalTarget(target) == canonicalTarget(other);
}

QStringList targetsForType(const QString& type)
{
    for (const auto& entry : typeTargetTable()) {
        if (type == entry.type) {
            QStringList targets;
            for (const char* target : entry.targets)
                targets.append(QLatin1String(target));
            return targets;
        }
    }
    for (const char* name : privateTypes) {
        if (type == QLatin1String(name))
            return { type };
    }
    return {};
}

std::optional<QString> typeForTarget(const QString& target)
{
    const QString canonical = canonicalTarget(target);
    for (const auto& entry : typeTargetTable()) {
        for (const char* candidate : entry.targets) {
            if (canonical == canonicalTarget(QLatin1String(candidate)))
                return QString(entry.type);
        }
    }
    for (const char* name : privateTypes) {
        if (target == QLatin1String(name))
            return target;
    }
    return std::nullopt;
}

bool isCaptureTarget(const QString& target)
{
    return typeForTarget(target).has_value() || target == PasteboardType::passwordManagerHint
        || target == PasteboardType::remoteClipboard || target.startsWith(QLatin1String("com.figma."));
}

bool isIgnoredTarget(const QString& target)
{
    static const QStringList exact {
        // Selection protocol
        QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"), QStringLiteral("TIMESTAMP"),
        QStringLiteral("SAVE_TARGETS"), QStringLiteral("INCR"), QStringLiteral("DELETE"),
        QStringLiteral("INSERT_SELECTION"), QStringLiteral("INSERT_PROPERTY"),
        // ICCCM information about the owner or the selection
        QStringLiteral("LENGTH"), QStringLiteral("LIST_LENGTH"), QStringLiteral("HOSTNAME"),
        QStringLiteral("IP_ADDRESS"), QStringLiteral("USER"), QStringLiteral("CLASS"),
        QStringLiteral("NAME"), QStringLiteral("CLIENT_WINDOW"), QStringLiteral("OWNER_OS"),
        QStringLiteral("PROCESS"), QStringLiteral("TASK"), QStringLiteral("FILE_NAME"),
        QStringLiteral("HOST_NAME"), QStringLiteral("CHARACTER_POSITION"), QStringLiteral("LINE_NUMBER"),
        QStringLiteral("COLUMN_NUMBER"), QStringLiteral("SPAN"), QStringLiteral("ODIF"),
        QStringLiteral("ATOM"), QStringLiteral("ATOM_PAIR"), QStringLiteral("INTEGER"),
        // Server resources: ids that mean nothing once the owner is gone
        QStringLiteral("PIXMAP"), QStringLiteral("BITMAP"), QStringLiteral("DRAWABLE"),
        QStringLiteral("COLORMAP"), QStringLiteral("FOREGROUND"), QStringLiteral("BACKGROUND"),
        // In-process pointers and owner-private formats
        QStringLiteral("GTK_TEXT_BUFFER_CONTENTS"),
        QStringLiteral("application/x-gtk-text-buffer-rich-text"),
        QStringLiteral("application/x-kde-cutselection"),
    };
    static const QStringList prefixes {
        QStringLiteral("application/x-qt-"),
        QStringLiteral("text/_moz_"),
        QStringLiteral("chromium/x-"),
        QStringLiteral("application/x-libreoffice-internal-id-"),
    };
    if (exact.contains(target))
        return true;
    for (const QString& prefix : prefixes) {
        if (target.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool isLossyTextTarget(const QString& target)
{
    return target == QLatin1String("STRING") || target == QLatin1String("TEXT")
        || target == QLatin1String("COMPOUND_TEXT");
}

} // namespace vorlen
