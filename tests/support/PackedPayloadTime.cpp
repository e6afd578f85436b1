/*
 * Changes the time of one row directly in the SQLite pack, in milliseconds since the epoch.
 * Success means exactly one row changed; a failed step leads to the same cleanup and false.
 */
#include "support/PackedPayloadTime.h"

#include <QFile>
#include <QUuid>
#include <sqlite3.h>

namespace vorlen::test {

bool setPackedPayloadTime(const QString& packPath, const QString& name, const QDateTime& modified)
{
    sqlite3* db = nullptr;
    bool changed = false;
    // Without the create flag a missing pack fails to open instead of becoming an empty database.
    if (sqlite3_open_v2(QFile::encodeName(packPath).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        // A UUID name is kept as its 16 bytes and the rest of the name.
        if (sqlite3_prepare_v2(db, "UPDATE packed SET modified = ?1 WHERE name = ?2 OR name = ?3", -1, &statement, nullptr) == SQLITE_OK) {
            const QByteArray utf8 = name.toUtf8();
            // A 36-character UUID followed by ".png" becomes 16 + 4 = 20 bytes. It is bound as a
            // blob because SQLite never finds a blob equal to text.
            const QByteArray compact = QUuid::fromString(QStringView(name).first(qMin<qsizetype>(36, name.size()))).toRfc4122()
                + QStringView(name).sliced(qMin<qsizetype>(36, name.size())).toUtf8();
            sqlite3_bind_int64(statement, 1, modified.toMSecsSinceEpoch());
            sqlite3_bind_text(statement, 2, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            sqlite3_bind_blob(statement, 3, compact.constData(), int(compact.size()), SQLITE_TRANSIENT);
            changed = sqlite3_step(statement) == SQLITE_DONE && sqlite3_changes(db) == 1;
        }
        // Must come before the close, which refuses while a statement is open; null is accepted.
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return changed;
}

} // namespace vorlen::test
