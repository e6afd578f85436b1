#pragma once

#include <QString>

namespace vorlen {

// Screening of a captured clip for passwords, private keys and access tokens,
// on its preview strings only. Three stages, in this order; the first match
// decides. The ingest runs them only while sensitive detection is switched on.

// What is screened: the preview title, a line feed and the preview subtitle.
QString screenedText(const QString& previewTitle, const QString& previewSubtitle);

// Stage 1: a secret keyword ("password", "api key", ...) followed by a value.
bool matchesSecretKeyword(const QString& text);

// Stage 2: a token of a well-known issuer, a PEM private key, a JSON Web Token,
// a URL with a password, or an e-mail address followed by a value.
bool matchesSecretTokenPattern(const QString& text);

// Stage 3: some word-like piece looks like a random secret (length, mix of
// character classes, variety).
bool containsLikelySecret(const QString& text);

// The judgement of stage 3 on one piece.
bool looksLikeSecretToken(const QString& piece);

// Three or more hyphen-separated groups of letters and digits, as licence and
// recovery keys are written.
bool looksLikeDashedKey(const QString& piece);

// All three stages over the screened text of a title and subtitle.
bool looksLikeSecret(const QString& previewTitle, const QString& previewSubtitle);

} // namespace vorlen
