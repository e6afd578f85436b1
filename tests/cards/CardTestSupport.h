/*
 * Gives the card tests their clips and their captured text. A test names the recipe fields it
 * cares about, and makeClip copies all of them onto a new clip. fixtureText reads text back from a
 * stored clipboard fixture.
 */
#pragma once

#include "model/ClipItem.h"
#include "support/ClipboardFixture.h"
#include "support/NamedCase.h"

#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

namespace vorlen::test {

// A clip as capture leaves it: kind, titles, source and sizes.
struct ClipRecipe {
    ClipKind kind = ClipKind::text;
    QString previewTitle;
    QString previewSubtitle;
    QString sourceName = QStringLiteral("Text Editor");
    std::optional<QString> sourceBundleIdentifier = QStringLiteral("org.gnome.TextEditor");
    QString categoryRaw = QStringLiteral("history");
    qint64 width = 0;
    qint64 height = 0;
    qint64 payloadByteCount = 0;
    std::optional<QString> customTitle;
    QList<ClipRepresentation> representations;
};

inline std::shared_ptr<ClipItem> makeClip(const ClipRecipe& recipe)
{
    auto clip = ClipItem::make();
    clip->setKind(recipe.kind);
    clip->setPreviewTitle(recipe.previewTitle);
    clip->setPreviewSubtitle(recipe.previewSubtitle);
    clip->setSourceName(recipe.sourceName);
    clip->setSourceBundleIdentifier(recipe.sourceBundleIdentifier);
    clip->setCategoryRaw(recipe.categoryRaw);
    clip->setWidth(recipe.width);
    clip->setHeight(recipe.height);
    clip->setPayloadByteCount(recipe.payloadByteCount);
    clip->setCustomTitle(recipe.customTitle);
    clip->setRepresentations(recipe.representations);
    return clip;
}

// The UTF-8 text a real application put on the clipboard (see the fixtures' README).
inline QString fixtureText(const QString& name)
{
    const std::optional<ClipboardFixture> fixture = ClipboardFixture::load(name);
    // A fatal assertion cannot be used in a function that returns a value, so a missing fixture
    // fails the test here and the caller goes on with an empty string.
    EXPECT_TRUE(fixture.has_value()) << name.toStdString();
    if (!fixture)
        return QString();
    // Plain text comes first; a fixture without it, such as copied files, falls back to its list
    // of links.
    QByteArray bytes = fixture->bytes(QStringLiteral("UTF8_STRING"));
    if (bytes.isEmpty())
        bytes = fixture->bytes(QStringLiteral("text/uri-list"));
    // Some applications end their text with a NUL, which would break comparisons. Every NUL is
    // removed, not just a final one.
    return QString::fromUtf8(bytes).remove(QChar(0));
}

} // namespace vorlen::test
