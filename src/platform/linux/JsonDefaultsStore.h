#pragma once

#include "platform/DefaultsStore.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <memory>

namespace vorlen {

// Defaults kept in one JSON file (by default "defaults.json" in the
// configuration folder). Each value is an object naming its type, e.g.
// {"maxClips": {"integer": 1000}, "appTheme": {"string": "dark"}}, so that
// integers, doubles, dates and data survive a round trip unchanged. Every
// assignment rewrites the file atomically; a file that cannot be parsed is
// moved aside (".corrupt" suffix) rather than overwritten, and entries of a
// type this version does not know are kept as they are. A write that failed
// is retried by flush(), which also runs when the application quits.
class JsonDefaultsStore final : public DefaultsStore {
public:
    explicit JsonDefaultsStore(QString filePath = defaultFilePath());
    ~JsonDefaultsStore() override;

    static QString defaultFilePath();
    QString filePath() const { return m_filePath; }

    std::optional<Value> value(const QString& key) const override;
    void setValue(const QString& key, const Value& value) override;
    bool contains(const QString& key) const override { return m_values.contains(key); }
    void remove(const QString& key) override;
    bool flush() override;

private:
    void load();
    bool write();

    QString m_filePath;
    QHash<QString, Value> m_values;
    QJsonObject m_unknownEntries;
    bool m_dirty = false;
    // Context of the quit connection: it goes when the store goes.
    std::unique_ptr<QObject> m_quitContext;
};

} // namespace vorlen
