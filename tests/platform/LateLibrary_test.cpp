#include "platform/LateLibrary.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace vorlen;

TEST(LateLibrary, FindsTheBuildsModulesAndSaysOnceWhenOneIsMissing)
{
    // The modules are built beside the program, not beside the tests: the
    // build's own output folder is where a test finds them.
    LateLibrary ocr(QStringLiteral("vorlen-ocr"));
    EXPECT_NE(ocr.resolve("vorlenRecognizeLines"), nullptr);
    EXPECT_EQ(ocr.resolve("noSuchEntry"), nullptr);

    test::LogCapture log;
    LateLibrary missing(QStringLiteral("vorlen-no-such-module"));
    EXPECT_EQ(missing.resolve("entry"), nullptr);
    EXPECT_EQ(missing.resolve("entry"), nullptr);
    EXPECT_EQ(log.messages().filter(QStringLiteral("vorlen-no-such-module.so")).size(), 1);
}
