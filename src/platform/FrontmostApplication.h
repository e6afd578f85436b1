#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vorlen {

// The application the user is working in, as the desktop names it.
struct FrontmostApplicationInfo {
    // The desktop entry's id (its file name without ".desktop"); the window
    // class when the application has no desktop entry; none when unknown.
    std::optional<QString> identifier;
    // The desktop entry's Name; empty when unknown.
    QString name;
    // The application's icon as PNG, at most iconPixelSide on the longer side.
    std::optional<QByteArray> iconPNGData;

    // A card draws the icon in a frame of 34 points; twice that serves a
    // display at twice the scale. Every clip keeps its icon, so a larger one
    // only costs memory and disk.
    static constexpr int iconPixelSide = 68;

    friend bool operator==(const FrontmostApplicationInfo&, const FrontmostApplicationInfo&) = default;
};

// Names the application a copy came from: the one whose window is active,
// or, while that window is one of this program's own, the one that holds the
// clipboard. No such application at all gives an empty info (no identifier,
// no name, no icon).
class FrontmostApplication {
public:
    virtual ~FrontmostApplication() = default;
    virtual FrontmostApplicationInfo frontmostApplication() = 0;
};

} // namespace vorlen
