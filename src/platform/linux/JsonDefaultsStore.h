#pragma once

#include "platform/DefaultsStore.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QObject>
#include <memory>

namespace vorlen {

// Defaults kept in one JSON file (by default "defaults.json" in the
// configuration folder). The program writes each value as an object naming
// its type, e.g. {"maxClips": {"integer": 1000}, "appTheme": {"string":
// "dark"}}, so that integers, doubles, dates and data survive a round trip
// unchanged; a person may write the plain JSON value instead ("maxClips":
// 1000, "aiModelServerURL": "http://..."), which reads as the same thing.
//
// The file is shared with whoever edits it while the program runs, so a write
// touches only the keys this program assigned or removed: they are merged
// into the file as it is on disk and the result replaces it atomically.
// Every other entry (a person's edit, a type this version does not know)
// stays as it is. A file that cannot be parsed is moved aside (".corrupt"
// suffix) rather than overwritten. A write that failed is retried by flush(),
// which also runs when the application quits.
class JsonDefaultsStore final : public DefaultsStore {
public:
    explicit JsonDefaultsStore(QString filePath = defaultFilePath());
    ~JsonDefaultsStore() override;

    static QString defaultFilePath();
    QString filePath() const { return m_filePath; }

    std::optional<Value> value(const QString& key) const override;
    void setValue(const QString& key, const Value& value) override;
    void setValueDeferred(const QString& key, const Value& value) override;
    bool contains(const QString& key) const override { return m_values.contains(key); }
    void remove(const QString& key) override;
    bool flush() override;

private:
    void load();
    QJsonObject readFile(bool& damaged);
    bool write();

    QString m_filePath;
    QHash<QString, Value> m_values;
    // Keys assigned or removed since the last write: the only ones a write changes.
    QSet<QString> m_changedKeys;
    // Context of the quit connection: it goes when the store goes.
    std::unique_ptr<QObject> m_quitContext;
};

} // namespace vorlen
