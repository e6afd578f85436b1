#pragma once

#include "store/ClipStore.h"
#include "platform/AppPaths.h"
#include "support/SampleDocuments.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

namespace vorlen::test {

// The database file and its write-ahead log as they lie on disk: what anyone
// who can read the user's files gets, free pages and old log frames included.
inline QByteArray storedDatabaseBytes(const QString& path = AppPaths::mainDatabasePath())
{
    return readFileBytes(path) + readFileBytes(path + QStringLiteral("-wal"));
}

inline qint64 storedFileSize(const QString& path)
{
    return QFile(path).size();
}

// Whether `bytes` hold `phrase` readably: as UTF-8, or base64-encoded (as the
// sync journal keeps record bodies) at any of the three alignments the
// encoding can give it.
inline bool holdsReadably(const QByteArray& bytes, const QString& phrase)
{
    const QByteArray utf8 = phrase.toUtf8();
    if (bytes.contains(utf8))
        return true;
    for (qsizetype shift = 0; shift < 3; ++shift) {
        const QByteArray encoded = (QByteArray(shift, '\0') + utf8).toBase64();
        // Only the groups made of the phrase's own bytes, not the filler's or the padding's.
        const qsizetype first = shift == 0 ? 0 : 4;
        const qsizetype end = (shift + utf8.size()) / 3 * 4;
        if (end - first >= 16 && bytes.contains(encoded.mid(first, end - first)))
            return true;
    }
    return false;
}

// The phrases that `bytes` hold readably: a check lists what leaked.
inline QStringList readablePhrases(const QByteArray& bytes, const QStringList& phrases)
{
    QStringList held;
    for (const QString& phrase : phrases) {
        if (holdsReadably(bytes, phrase))
            held.append(phrase);
    }
    return held;
}

// Numbered lines up to `size` bytes with `phrase` in the middle, far from
// any title. Long runs without white space keep a 5 MB text cheap to
// normalise under the sanitizers, which pay for each run.
inline QString textAround(const QString& phrase, qsizetype size)
{
    QString text;
    text.reserve(size + 1000);
    const QString run = QStringLiteral("figures").repeated(60);
    for (int number = 1; text.size() < size / 2; ++number)
        text += QStringLiteral("Line %1: %2\n").arg(number).arg(run);
    text += phrase + QLatin1Char('\n');
    for (int number = 1; text.size() < size; ++number)
        text += QStringLiteral("Line %1: %2\n").arg(number).arg(run);
    return text;
}

} // namespace vorlen::test
