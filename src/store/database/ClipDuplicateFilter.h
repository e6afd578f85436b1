#pragma once

#include "platform/persistence/SqliteStatement.h"

#include <QString>

#include <optional>
#include <vector>

namespace vorlen {

class ModelContext;

// What the duplicate look-up at capture can rule out without reading the
// file: a fingerprint that no stored row holds, and rows without a text key
// when there are none. It keeps a 64-bit hash of every stored fingerprint
// (as the file holds it, a keyed digest, read from its index alone) and how
// many rows have no text key; a copy whose fingerprint hashes to none of
// them cannot match a row by it. A hash that is there, whether of the same
// value or another, sends the look-up to the file as before, which compares
// whole values. The text key is still looked up in its index, which for a
// new text reads no row.
//
// It answers only while the context has nothing unsaved (an unsaved change
// matches without its row), the file is as long as this connection left it
// (a file cut short under the program is then left to the file's own reads
// and the save's check), and the connection has written no row since the
// hashes were read, except the rows the captures told it of. After another
// writer's save the look-ups go to the file until a capture finds that
// nothing was written since the one before; the hashes are read again then,
// so a writer that saves between every two copies (sync) costs each copy no
// read of every fingerprint.
class ClipDuplicateFilter {
public:
    explicit ClipDuplicateFilter(ModelContext& context);
    ClipDuplicateFilter(const ClipDuplicateFilter&) = delete;
    ClipDuplicateFilter& operator=(const ClipDuplicateFilter&) = delete;

    // True when no stored row can hold this fingerprint: the look-up by it
    // would find nothing. False whenever it cannot tell. `forText` when the
    // look-up goes on to the text key.
    bool rulesOutFingerprint(const QString& fingerprint, bool forText);
    // After a ruling that answered, whether every stored row has a text key
    // (then the look-up of rows without one would find nothing).
    bool knowsEveryRowHasATextKey() const { return m_answered && m_rowsWithoutTextKey == 0; }
    // At the end of every capture that looked up duplicates, with the values
    // of the one row it saved (a new clip, or the clip it moved to the
    // front), or none when it wrote others. When the hashes were true to the
    // file at the look-up and the look-up changed no row itself (no row
    // lacked a text key), that row joins them and they count the
    // connection's writes as they stand; otherwise they are read again later.
    struct WrittenRow {
        QString fingerprint;
        std::optional<QString> textKey;
    };
    void noteCaptureEnded(const std::optional<WrittenRow>& written);

    // Whether the last ruling read the hashes again (for tests).
    bool lastRulingReadTheFile() const { return m_lastRulingRead; }

private:
    bool answers() const;
    bool readStoredValues();
    std::optional<SqlValue> boundFingerprint(const QString& fingerprint) const;
    static quint64 hashOf(const SqlValue& value);
    qint64 rowWritesSoFar() const;

    ModelContext& m_context;
    bool m_read = false;
    bool m_lastRulingRead = false;
    bool m_answered = false;
    // The connection's count of row writes when the hashes were last true to the file.
    qint64 m_rowWrites = -1;
    std::vector<quint64> m_fingerprints;
    qint64 m_rowsWithoutTextKey = 0;
    // The connection's count of row writes when the last capture ended.
    qint64 m_rowWritesAfterLastCapture = -1;
    // Set by a look-up whose hashes were true to the file and that changed
    // no row itself, spent by the capture's note.
    bool m_currentAtLookup = false;
};

} // namespace vorlen
