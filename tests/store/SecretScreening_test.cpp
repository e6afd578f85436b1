#include "store/SecretScreening.h"

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// Token bodies are built at run time so no real-looking key sits in the source.
QString repeated(const char* pattern, int length)
{
    QString text;
    const QString unit = QString::fromLatin1(pattern);
    while (text.size() < length)
        text += unit;
    return text.left(length);
}

enum class Stage { keyword, token, heuristic };

struct SecretCase {
    const char* name;
    QString title;
    Stage stage;
};

} // namespace

TEST(SecretScreening, CatchesLikelySecretsAtTheirStage)
{
    const SecretCase cases[] = {
        { "keyword and value", QStringLiteral("password hunter2x"), Stage::keyword },
        { "keyword, 'is' and value", QStringLiteral("The Password is abcd"), Stage::keyword },
        { "api key with equals", QStringLiteral("API_KEY=abcd1234"), Stage::keyword },
        { "otp with colon", QStringLiteral("OTP: 123456"), Stage::keyword },
        { "PEM block", QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----"), Stage::token },
        { "PEM block without key type", QStringLiteral("-----BEGIN PRIVATE KEY-----\nMIIEv"), Stage::token },
        { "GitHub fine-grained token", QStringLiteral("github_pat_") + repeated("11ABCDEFG0_", 40), Stage::token },
        { "GitHub personal token", QStringLiteral("ghp_") + repeated("a1B2c3D4", 36), Stage::token },
        { "GitHub refresh token", QStringLiteral("ghr_") + repeated("a1B2c3D4", 36), Stage::token },
        { "OpenAI project key", QStringLiteral("sk-proj-") + repeated("Ab3-x_", 30), Stage::token },
        { "Anthropic key", QStringLiteral("sk-ant-api03-") + repeated("Ab3-x_", 30), Stage::token },
        { "Slack bot token", QStringLiteral("xoxb-") + repeated("1234-abcd-", 30), Stage::token },
        { "Stripe live key", QStringLiteral("sk_live_") + repeated("aB3dE5", 24), Stage::token },
        { "Stripe restricted test key", QStringLiteral("rk_test_") + repeated("aB3dE5", 24), Stage::token },
        { "Stripe webhook secret", QStringLiteral("whsec_") + repeated("aB3dE5", 32), Stage::token },
        { "AWS access key id", QStringLiteral("key AKIA") + repeated("IOSFODNN7EXAMPL", 16), Stage::token },
        { "AWS key id in lower case", QStringLiteral("asia") + repeated("iosfodnn7exampl", 16), Stage::token },
        { "Google API key", QStringLiteral("AIza") + repeated("SyB-x_9", 35), Stage::token },
        { "JSON Web Token",
            QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.") + repeated("dozjgNryP4J3", 30),
            Stage::token },
        { "URL with password", QStringLiteral("https://deploy:s3cretpw@example.com/repo.git"), Stage::token },
        { "e-mail and value", QStringLiteral("jane.doe@example.com : Summer2024"), Stage::token },
        { "random token", QStringLiteral("Xk9#mP2$vL7^qR4!wZ"), Stage::heuristic },
        { "40 characters of three classes", repeated("aZ3#bY4%cX5&dW6*eV7+", 40), Stage::heuristic },
        { "dashed key", QStringLiteral("ABCD1-EFGH2-IJKL3-MNOP4"), Stage::heuristic },
        { "quoted and bracketed token", QStringLiteral("token = [\"Xk9#mP2$vL7^qR4!wZ\"];"), Stage::heuristic },
        { "token after a sentence end", QStringLiteral("Use this.Xk9#mP2$vL7^qR4!wZ."), Stage::heuristic },
    };
    for (const auto& c : cases) {
        const QString text = screenedText(c.title, QStringLiteral("12 characters"));
        switch (c.stage) {
        case Stage::keyword:
            EXPECT_TRUE(matchesSecretKeyword(text)) << c.name;
            break;
        case Stage::token:
            EXPECT_TRUE(matchesSecretTokenPattern(text)) << c.name;
            break;
        case Stage::heuristic:
            // Nothing before the heuristic catches these.
            EXPECT_FALSE(matchesSecretKeyword(text)) << c.name;
            EXPECT_FALSE(matchesSecretTokenPattern(text)) << c.name;
            EXPECT_TRUE(containsLikelySecret(text)) << c.name;
            break;
        }
        EXPECT_TRUE(looksLikeSecret(c.title, QStringLiteral("12 characters"))) << c.name;
    }
}

TEST(SecretScreening, LetsLookAlikesPass)
{
    const std::pair<const char*, QString> cases[] = {
        { "UUID", QStringLiteral("123E4567-E89B-12D3-A456-426614174000") },
        { "timestamp", QStringLiteral("2024-03-05T09:12:44.123Z+Build9x") },
        { "starts with a hash sign", QStringLiteral("#Xk9mP2vL7qR4wZ-tag") },
        { "e-mail address", QStringLiteral("Jane.Doe+Work2024@example.com") },
        { "link", QStringLiteral("https://example.com/Path/To/Resource_123?x=1&Y=2") },
        { "path", QStringLiteral("/usr/local/lib/libQt6Core.so.6.4.2") },
        { "long word", QStringLiteral("Supercalifragilisticexpialidocious") },
        { "hex digest, two classes", QStringLiteral("3f786850e387550fdab836ed7e6dc881de23001b") },
        { "keyword with a short value", QStringLiteral("password for wifi") },
        { "prose", QStringLiteral("Meeting moved to Thursday, see the agenda (attached).") },
        { "over 128 characters", repeated("aZ3#bY4%cX5&dW6*eV7+", 129) },
        { "dashed words without digits", QStringLiteral("state-of-the-art-design") },
        { "keyword inside a longer word", QStringLiteral("passwords: none here") },
        // Word boundaries follow Unicode: a letter before the keyword makes it part of a word.
        { "keyword glued to a non-ASCII letter", QString::fromUtf8("épassword: hunter22") },
        { "non-ASCII piece", QString::fromUtf8("Пароль123456789Abc!Def") },
    };
    for (const auto& [name, title] : cases)
        EXPECT_FALSE(looksLikeSecret(title, QStringLiteral("Text"))) << name;
}

TEST(SecretScreening, HeuristicRules)
{
    // Exactly at the thresholds.
    EXPECT_TRUE(looksLikeSecretToken(QStringLiteral("Ab1!Cd2@Ef3#Gh4$").replace(u'@', u'%')));
    EXPECT_FALSE(looksLikeSecretToken(QStringLiteral("Ab1!Cd2%Ef3#Gh4"))); // 15 characters, mixed case: below 16
    EXPECT_FALSE(looksLikeSecretToken(QStringLiteral("aaaaaaaaaaaaaaaaaaA1!"))); // variety too low
    EXPECT_TRUE(looksLikeSecretToken(QStringLiteral("abcdefghijklmnopq1!")  + QStringLiteral("r")));
    EXPECT_FALSE(looksLikeSecretToken(QStringLiteral("abcdefghijklmnopq1!"))); // 19 characters, one case
    // Trimmed characters do not count toward the length.
    EXPECT_FALSE(looksLikeSecretToken(QStringLiteral("((Ab1!Cd2%Ef3#Gh4))").remove(u'4')));

    struct DashedCase {
        const char* piece;
        bool expected;
    };
    const DashedCase dashed[] = {
        { "ABCD1-EFGH2-IJKL3-MNOP4", true },
        { "ABCDE-FGHIJ-KLMN1", true },
        { "AB1-CD2-EF3", false }, // 11 characters
        { "ABCD1--EFGH2--IJKL3", true }, // doubled hyphens make no empty groups
        { "ABCD1-EFGH2", false }, // two groups
        { "abcd1-efgh2-ijkl3-mnop4", false }, // no upper case
        { "ABCD1-EF-IJKL3-MNOP4", false }, // a group of two
        { "ABCD1-EFGH2-IJKL3-MNOPQRSTUVWXY", false }, // a group of thirteen
        { "ABCD1-EFGH2-IJ_L3-MNOP4", false }, // not letters and digits
    };
    for (const auto& c : dashed)
        EXPECT_EQ(looksLikeDashedKey(QString::fromLatin1(c.piece)), c.expected) << c.piece;
}

TEST(SecretScreening, OnlyThePreviewStringsAreScreened)
{
    EXPECT_EQ(screenedText(QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("a\nb"));
    EXPECT_TRUE(looksLikeSecret(QStringLiteral("Notes"), QStringLiteral("password: hunter22")));
    // Pieces never span the title and the subtitle.
    EXPECT_FALSE(looksLikeSecret(QStringLiteral("Ab1!Cd2%"), QStringLiteral("Ef3#Gh4^Jk")));
}
