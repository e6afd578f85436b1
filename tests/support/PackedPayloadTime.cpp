#include "support/PackedPayloadTime.h"

#include <QFile>
#include <sqlite3.h>

namespace vorlen::test {

bool setPackedPayloadTime(const QString& packPath, const QString& name, const QDateTime& modified)
{
    sqlite3* db = nullptr;
    bool changed = false;
    if (sqlite3_open_v2(QFile::encodeName(packPath).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "UPDATE payloads SET modified = ?1 WHERE name = ?2", -1, &statement, nullptr) == SQLITE_OK) {
            const QByteArray utf8 = name.toUtf8();
            sqlite3_bind_int64(statement, 1, modified.toMSecsSinceEpoch());
            sqlite3_bind_text(statement, 2, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            changed = sqlite3_step(statement) == SQLITE_DONE && sqlite3_changes(db) == 1;
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return changed;
}

} // namespace vorlen::test
