#include "store/SecretScreening.h"

#include "model/TextDecoding.h"

#include <QRegularExpression>
#include <QSet>
#include <array>

namespace vorlen {

namespace {

constexpr auto kUnicode = QRegularExpression::UseUnicodePropertiesOption;
constexpr auto kCaseless = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

constexpr qsizetype kMinimumCandidateLength = 14;
constexpr qsizetype kMaximumCandidateLength = 128;

bool isPieceSeparator(QChar c)
{
    switch (c.unicode()) {
    case u'"': case u'\'': case u'`': case u'<': case u'>': case u'[': case u']':
    case u'{': case u'}': case u'(': case u')': case u',': case u';':
        return true;
    default:
        return c.isSpace();
    }
}

bool isTrimmedFromPiece(QChar c)
{
    switch (c.unicode()) {
    case u'"': case u'\'': case u'`': case u'.': case u',': case u';': case u'(': case u')':
    case u'[': case u']': case u'{': case u'}': case u'<': case u'>':
        return true;
    default:
        return false;
    }
}

QStringView trimmedPiece(QStringView piece)
{
    qsizetype start = 0;
    qsizetype end = piece.size();
    while (start < end && isTrimmedFromPiece(piece[start]))
        ++start;
    while (end > start && isTrimmedFromPiece(piece[end - 1]))
        --end;
    return piece.sliced(start, end - start);
}

} // namespace

QString screenedText(const QString& previewTitle, const QString& previewSubtitle)
{
    return previewTitle + u'\n' + previewSubtitle;
}

bool matchesSecretKeyword(const QString& text)
{
    static const QRegularExpression keyword(
        QStringLiteral("(?i)\\b(?:password|passcode|passphrase|pwd|otp|2fa|secret|api[_ -]?key|access[_ -]?token"
                       "|refresh[_ -]?token|auth[_ -]?token|bearer|private[_ -]?key)\\b\\s*(?::|=|is)?\\s*\\S{4,}"),
        kUnicode);
    return keyword.match(text).hasMatch();
}

bool matchesSecretTokenPattern(const QString& text)
{
    static const std::array<QRegularExpression, 13> patterns = {
        // PEM private key block, plain or of a named key type.
        QRegularExpression(QStringLiteral("-----BEGIN (?:(?:RSA|EC|OPENSSH|DSA) )?PRIVATE KEY-----"), kCaseless),
        // GitHub fine-grained personal access token.
        QRegularExpression(QStringLiteral("\\bgithub_pat_[A-Za-z0-9_]{20,}\\b"), kCaseless),
        // GitHub OAuth, personal, server-to-server, user-to-server and refresh tokens.
        QRegularExpression(QStringLiteral("\\bgh[opsur]_[A-Za-z0-9_]{20,}\\b"), kCaseless),
        // OpenAI API key, including project keys.
        QRegularExpression(QStringLiteral("\\bsk-(?:proj-)?[A-Za-z0-9_-]{20,}\\b"), kCaseless),
        // Anthropic API key.
        QRegularExpression(QStringLiteral("\\bsk-ant-[A-Za-z0-9_-]{20,}\\b"), kCaseless),
        // Slack bot, user, app, refresh and session tokens.
        QRegularExpression(QStringLiteral("\\bxox[baprs]-[A-Za-z0-9-]{20,}\\b"), kCaseless),
        // Stripe secret and restricted keys.
        QRegularExpression(QStringLiteral("\\b(?:sk|rk)_(?:live|test)_[A-Za-z0-9]{16,}\\b"), kCaseless),
        // Stripe webhook signing secret.
        QRegularExpression(QStringLiteral("\\bwhsec_[A-Za-z0-9]{16,}\\b"), kCaseless),
        // AWS access key ids, long-term and temporary.
        QRegularExpression(QStringLiteral("\\b(?:AKIA|ASIA)[A-Z0-9]{16}\\b"), kCaseless),
        // Google API key.
        QRegularExpression(QStringLiteral("\\bAIza[0-9A-Za-z_-]{35,}\\b"), kCaseless),
        // JSON Web Token: three base64url segments, the first a JSON object.
        QRegularExpression(
            QStringLiteral("\\beyJ[A-Za-z0-9_-]{10,}\\.[A-Za-z0-9_-]{10,}\\.[A-Za-z0-9_-]{10,}\\b"), kCaseless),
        // A URL that carries a user name and password.
        QRegularExpression(QStringLiteral("https?://[^\\s:/?#]+:[^\\s@/]{6,}@[^\\s]+"), kCaseless),
        // An e-mail address followed by a colon and a value ("me@example.com: hunter22").
        QRegularExpression(QStringLiteral("[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,}\\s*:\\s*\\S+"), kCaseless),
    };
    for (const QRegularExpression& pattern : patterns) {
        if (pattern.match(text).hasMatch())
            return true;
    }
    return false;
}

bool looksLikeDashedKey(const QString& piece)
{
    static const QRegularExpression alphanumeric(QStringLiteral("^[A-Za-z0-9]+$"), kUnicode);
    const QStringList groups = piece.split(u'-', Qt::SkipEmptyParts);
    if (groups.size() < 3)
        return false;
    for (const QString& group : groups) {
        const qsizetype length = characterCount(group);
        if (length < 3 || length > 12 || !alphanumeric.match(group).hasMatch())
            return false;
    }
    for (const QString& group : groups) {
        bool upper = false;
        bool digit = false;
        for (QChar c : group) {
            upper = upper || (c >= u'A' && c <= u'Z');
            digit = digit || (c >= u'0' && c <= u'9');
        }
        if (upper && digit)
            return characterCount(piece) > 15;
    }
    return false;
}

bool looksLikeSecretToken(const QString& rawPiece)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9!@#$%^&*_~+=:.-]+$"), kUnicode);
    static const QRegularExpression uuid(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"), kUnicode);
    static const QRegularExpression date(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}"), kUnicode);
    static const QRegularExpression lower(QStringLiteral("[a-z]"), kUnicode);
    static const QRegularExpression upper(QStringLiteral("[A-Z]"), kUnicode);
    static const QRegularExpression digit(QStringLiteral("\\d"), kUnicode);
    static const QRegularExpression symbol(QStringLiteral("[!@#$%^&*_~+=:.-]"), kUnicode);

    const QString piece = trimmedPiece(rawPiece).toString();
    const qsizetype length = characterCount(piece);
    if (length < kMinimumCandidateLength || length > kMaximumCandidateLength)
        return false;
    if (!allowed.match(piece).hasMatch())
        return false;
    if (piece.contains(u'@') || piece.startsWith(u'#'))
        return false;
    if (uuid.match(piece).hasMatch() || date.match(piece).hasMatch())
        return false;

    const bool hasLower = lower.match(piece).hasMatch();
    const bool hasUpper = upper.match(piece).hasMatch();
    const bool hasDigit = digit.match(piece).hasMatch();
    const bool hasSymbol = symbol.match(piece).hasMatch();
    const int classCount = int(hasLower || hasUpper) + int(hasDigit) + int(hasSymbol);

    if (looksLikeDashedKey(piece) && classCount >= 2)
        return true;

    // Only ASCII passed the allowed-character test, so characters are code units here.
    const QSet<QChar> distinct(piece.cbegin(), piece.cend());
    const double ratio = double(distinct.size()) / double(length);
    if (length >= 16 && classCount == 3 && hasLower && hasUpper && ratio >= 0.45)
        return true;
    return classCount == 3 && length >= 20 && ratio >= 0.55;
}

bool containsLikelySecret(const QString& text)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isPieceSeparator(text[i])) {
            const qsizetype length = i - start;
            // Most pieces of prose are short; they are rejected before any expression runs.
            if (length >= kMinimumCandidateLength && looksLikeSecretToken(text.mid(start, length)))
                return true;
            start = i + 1;
        }
    }
    return false;
}

bool looksLikeSecret(const QString& previewTitle, const QString& previewSubtitle)
{
    const QString text = screenedText(previewTitle, previewSubtitle);
    return matchesSecretKeyword(text) || matchesSecretTokenPattern(text) || containsLikelySecret(text);
}

} // namespace vorlen
