/*
 * Clipboard target names are mapped to pasteboard types and back, and targets to be skipped are
 * told from those worth keeping. Several targets may share one type, so the way back gives a list
 * whose order matters, not a single name. The mapping and the skipping are separate questions,
 * each with its own test.
 */
#include "platform/PasteboardTypes.h"
#include "support/NamedCase.h"

#include <gtest/gtest.h>

namespace vorlen {
namespace {

TEST(PasteboardTypes, TargetsAndTypesMapBothWays)
{
    // No type means the target is not mapped, as with COMPOUND_TEXT. Spelling variants of one
    // charset meet in one type, while the application's own names and the preview name map to
    // themselves.
    const std::pair<const char*, std::optional<QString>> cases[] {
        { "UTF8_STRING", QString(PasteboardType::string) },
        { "text/plain;charset=utf-8", QString(PasteboardType::string) },
        { "text/plain; charset=UTF-8", QString(PasteboardType::string) },
        { "text/plain", QString(PasteboardType::plainText) },
        { "STRING", QString(PasteboardType::plainText) },
        { "text/uri-list", QString(PasteboardType::fileURL) },
        { "x-special/gnome-copied-files", QString(PasteboardType::fileURL) },
        { "image/png", QString(PasteboardType::png) },
        { "image/tiff", QString(PasteboardType::tiff) },
        { "application/pdf", QString(PasteboardType::pdf) },
        { "image/svg+xml", QString(PasteboardType::svg) },
        { "text/html", QString(PasteboardType::html) },
        { "text/rtf", QString(PasteboardType::rtf) },
        { "text/richtext", QString(PasteboardType::rtf) },
        { "application/x-color", QString(PasteboardType::color) },
        { "com.kelmora.vorlen.internal-write", QStringLiteral("com.kelmora.vorlen.internal-write") },
        { "com.tamrix.preview-image", QStringLiteral("com.tamrix.preview-image") },
        { "com.kelmora.Tamrix.clip-id", QStringLiteral("com.kelmora.Tamrix.clip-id") },
        { "TEXT", std::nullopt },
        { "COMPOUND_TEXT", std::nullopt },
        { "text/x-moz-url", std::nullopt },
        { "chromium/x-source-url", std::nullopt },
    };
    for (const auto& [target, type] : cases) {
        EXPECT_EQ(typeForTarget(QString::fromLatin1(target)), type) << target;
        // Only a non-empty answer is required here, because a type reached from several targets
        // need not lead back to this one.
        if (type)
            EXPECT_FALSE(targetsForType(*type).isEmpty()) << target;
    }
    // The first target is the preferred one, so its place is checked and not just its presence.
    EXPECT_EQ(targetsForType(PasteboardType::string).first(), QStringLiteral("UTF8_STRING"));
    EXPECT_EQ(targetsForType(PasteboardType::fileURL),
        (QStringList { QStringLiteral("text/uri-list"), QStringLiteral("x-special/gnome-copied-files") }));
    EXPECT_EQ(targetsForType(PasteboardType::previewImage), QStringList { QStringLiteral("com.tamrix.preview-image") });
    EXPECT_TRUE(targetsForType(QStringLiteral("public.nothing")).isEmpty());
}

TEST(PasteboardTypes, TargetsThatMeanNothingOutsideTheirOwner)
{
    for (const char* target : { "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "INCR", "DELETE", "LENGTH", "LIST_LENGTH",
             "HOSTNAME", "IP_ADDRESS", "USER", "CLASS", "NAME", "CLIENT_WINDOW", "OWNER_OS", "PIXMAP",
             "GTK_TEXT_BUFFER_CONTENTS", "application/x-qt-image", "text/_moz_htmlinfo", "chromium/x-internal-source-rfh-token",
             "application/x-libreoffice-internal-id-1234" })
        EXPECT_TRUE(isIgnoredTarget(QString::fromLatin1(target))) << target;
    // The counterpart keeps the skipping rule narrow: dropping everything that starts with
    // "application/x-" would lose the colour target.
    for (const char* target : { "UTF8_STRING", "text/html", "image/png", "text/uri-list", "application/x-color" })
        EXPECT_FALSE(isIgnoredTarget(QString::fromLatin1(target))) << target;
}

} // namespace
} // namespace vorlen
