#include "platform/LateLibrary.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace vorlen;

TEST(LateLibrary, FindsTheBuildsModulesAndSaysOnceWhenOneIsMissing)
{
    // The modules are built beside the program, not beside the tests: the
    // build's own output folder is where a test finds them.
    const struct {
        const char* module;
        const char* entry;
    } modules[] = {
        { "vorlen-ocr", "vorlenRecognizeLines" },
        { "vorlen-video", "vorlenOpenVideoFrameReader" },
        { "vorlen-pdf", "vorlenLoadPdfFromBytes" },
        { "vorlen-pdf", "vorlenLoadPdfFromDevice" },
        { "vorlen-media", "vorlenCreateVideoPlayback" },
    };
    for (const auto& [module, entry] : modules) {
        LateLibrary library(QString::fromLatin1(module));
        EXPECT_NE(library.resolve(entry), nullptr) << module << " " << entry;
        EXPECT_EQ(library.resolve("noSuchEntry"), nullptr) << module;
    }

    test::LogCapture log;
    LateLibrary missing(QStringLiteral("vorlen-no-such-module"));
    EXPECT_EQ(missing.resolve("entry"), nullptr);
    EXPECT_EQ(missing.resolve("entry"), nullptr);
    EXPECT_EQ(log.messages().filter(QStringLiteral("vorlen-no-such-module.so")).size(), 1);
}
