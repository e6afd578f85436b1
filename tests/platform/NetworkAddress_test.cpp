/*
 * Runs isLoopbackURL over a table of URLs, each paired with the answer expected for it.
 */
#include "platform/NetworkAddress.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace vorlen;

// What is sent to a loopback address stays on the computer; anything else
// may carry clipboard content off it.
TEST(NetworkAddress, OnlyLoopbackHostsCountAsThisComputer)
{
    const struct {
        const char* url;
        bool loopback;
    } cases[] {
        { "http://localhost:11434", true },
        { "http://LocalHost/", true },
        { "http://127.0.0.1:11434", true },
        { "https://127.255.3.4/feed", true },
        { "http://[::1]:11434", true },
        { "http://[0:0:0:0:0:0:0:1]/", true },
        { "http://[::ffff:127.0.0.1]/", true },
        { "http://128.0.0.1/", false },
        { "http://10.0.0.1/", false },
        { "http://[::2]/", false },
        { "http://[::ffff:10.0.0.1]/", false },
        { "http://127.0.0.1.example.com/", false },
        { "http://localhost.example.com/", false },
        { "ftp://127.0.0.1/", false },
        { "file:///tmp/x", false },
        { "http:///path", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isLoopbackURL(QUrl(QString::fromLatin1(c.url))), c.loopback) << c.url;
}
