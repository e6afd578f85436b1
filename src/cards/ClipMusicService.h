#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace vorlen {

// The streaming service a copied link belongs to, recognised by its host alone.
class ClipMusicService final {
public:
    enum Case { spotify, appleMusic, youTubeMusic, soundCloud, tidal, deezer, bandcamp, amazonMusic };

    constexpr ClipMusicService(Case value) : m_value(value) { }
    constexpr Case value() const { return m_value; }

    static const QList<ClipMusicService>& allCases();
    // Exactly one of the case names, compared case-sensitively.
    static std::optional<ClipMusicService> fromRaw(const QString& raw);
    // The service whose host the URL names; path, query and scheme are never read.
    static std::optional<ClipMusicService> detect(const QUrl& url);

    // The case name ("appleMusic").
    QString rawValue() const;
    // As the service spells itself ("TIDAL", "YouTube Music").
    QString displayName() const;
    // The opaque brand colour of music-link headers and placeholder tints.
    QColor accentColor() const;

    friend constexpr bool operator==(ClipMusicService, ClipMusicService) = default;

private:
    Case m_value;
};

} // namespace vorlen
