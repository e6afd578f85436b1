/*
 * Turns three enums into names and back by using an enumerator's numeric value as an index into a
 * fixed array. The arrays therefore have to keep the declaration order of the enums in ClipKind.h,
 * and nothing here checks that they do. Two templates do the shared work, the reverse search and
 * the list of cases, and the public functions bind them to one enum and its array.
 */
#include "model/ClipKind.h"

#include <array>

namespace vorlen {

namespace {

// The comparison is exact, case included: "link" gives index 1 and so ClipKind::link, while "Link"
// or an empty text gives nullopt.
template <class E, std::size_t N>
std::optional<E> fromRaw(const QString& raw, const std::array<const char*, N>& names)
{
    for (std::size_t index = 0; index < N; ++index) {
        if (raw == QLatin1String(names[index]))
            return static_cast<E>(index);
    }
    return std::nullopt;
}

// Neither parameter can be deduced, so callers pass the enum and the size of its name array; the
// values 0 to N-1 must all be cases.
template <class E, std::size_t N>
QList<E> allOf()
{
    QList<E> cases;
    for (std::size_t index = 0; index < N; ++index)
        cases.append(static_cast<E>(index));
    return cases;
}

constexpr std::array<const char*, 8> kindNames { "text", "link", "image", "screenshot", "file", "color", "richText", "unknown" };
// Runs parallel to kindNames: index 6 is "richText" there and "Formatted Text" here.
constexpr std::array<const char*, 8> kindWords { "Text", "Link", "Image", "Screenshot", "File", "Color", "Formatted Text", "Clip" };
constexpr std::array<const char*, 11> roleNames { "plainText", "richText", "html", "url", "fileURL", "png", "tiff", "pdf", "svg", "color", "raw" };
constexpr std::array<const char*, 10> colorNames { "gray", "red", "yellow", "green", "orange", "purple", "blue", "teal", "pink", "indigo" };

} // namespace

QString rawValue(ClipKind kind) { return QLatin1String(kindNames[static_cast<std::size_t>(kind)]); }
std::optional<ClipKind> clipKindFromRaw(const QString& raw) { return fromRaw<ClipKind>(raw, kindNames); }
const QList<ClipKind>& allClipKinds()
{
    // Built on the first call and kept, so the returned reference stays valid for later callers.
    static const QList<ClipKind> cases = allOf<ClipKind, kindNames.size()>();
    return cases;
}
QString kindWord(ClipKind kind) { return QLatin1String(kindWords[static_cast<std::size_t>(kind)]); }

QString rawValue(ClipRepresentationRole role) { return QLatin1String(roleNames[static_cast<std::size_t>(role)]); }
std::optional<ClipRepresentationRole> clipRepresentationRoleFromRaw(const QString& raw)
{
    return fromRaw<ClipRepresentationRole>(raw, roleNames);
}
const QList<ClipRepresentationRole>& allClipRepresentationRoles()
{
    static const QList<ClipRepresentationRole> cases = allOf<ClipRepresentationRole, roleNames.size()>();
    return cases;
}

QString rawValue(ClipFolderColor color) { return QLatin1String(colorNames[static_cast<std::size_t>(color)]); }
std::optional<ClipFolderColor> clipFolderColorFromRaw(const QString& raw) { return fromRaw<ClipFolderColor>(raw, colorNames); }
const QList<ClipFolderColor>& allClipFolderColors()
{
    static const QList<ClipFolderColor> cases = allOf<ClipFolderColor, colorNames.size()>();
    return cases;
}

QString displayName(ClipFolderColor color)
{
    QString name = rawValue(color);
    // Safe to index because no entry of colorNames is empty.
    name[0] = name[0].toUpper();
    return name;
}

} // namespace vorlen
