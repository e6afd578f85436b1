#include "platform/linux/JsonDefaultsStore.h"

#include "platform/AppPaths.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace vorlen {

namespace {

const QString kBoolean = QStringLiteral("boolean");
const QString kInteger = QStringLiteral("integer");
const QString kDouble = QStringLiteral("double");
const QString kString = QStringLiteral("string");
const QString kStrings = QStringLiteral("strings");
const QString kData = QStringLiteral("data");
const QString kDate = QStringLiteral("date");

// A list of texts; nothing when an item is something else.
std::optional<DefaultsStore::Value> stringListEntry(const QJsonArray& array)
{
    QStringList list;
    for (const QJsonValue& item : array) {
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return DefaultsStore::Value(list);
}

// A value as the program writes it: an object naming its type.
std::optional<DefaultsStore::Value> decodeTypedEntry(const QJsonObject& object)
{
    if (object.size() != 1)
        return std::nullopt;
    const QString type = object.begin().key();
    const QJsonValue v = object.begin().value();
    if (type == kBoolean && v.isBool())
        return DefaultsStore::Value(v.toBool());
    if (type == kInteger && v.isDouble()) {
        // Integers are written as JSON integers, which Qt keeps exact in 64 bits.
        const qint64 i = v.toInteger(std::numeric_limits<qint64>::min());
        if (i == std::numeric_limits<qint64>::min() && v.toDouble() != static_cast<double>(i))
            return std::nullopt;
        return DefaultsStore::Value(i);
    }
    if (type == kDouble && v.isDouble())
        return DefaultsStore::Value(v.toDouble());
    if (type == kString && v.isString())
        return DefaultsStore::Value(v.toString());
    if (type == kStrings && v.isArray())
        return stringListEntry(v.toArray());
    if (type == kData && v.isString()) {
        auto decoded = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return DefaultsStore::Value(*decoded);
    }
    if (type == kDate && v.isDouble())
        return DefaultsStore::Value(Date { v.toDouble() });
    return std::nullopt;
}

// A value as a person writes it: true, 1000, 0.5, "dark", ["a.desktop"].
// Whole numbers read as integers (a key of doubles reads them too).
std::optional<DefaultsStore::Value> decodePlainEntry(const QJsonValue& entry)
{
    if (entry.isBool())
        return DefaultsStore::Value(entry.toBool());
    if (entry.isString())
        return DefaultsStore::Value(entry.toString());
    if (entry.isDouble()) {
        const double d = entry.toDouble();
        const qint64 i = entry.toInteger(std::numeric_limits<qint64>::min());
        if (i != std::numeric_limits<qint64>::min() || d == static_cast<double>(i))
            return DefaultsStore::Value(i);
        return DefaultsStore::Value(d);
    }
    if (entry.isArray())
        return stringListEntry(entry.toArray());
    return std::nullopt;
}

std::optional<DefaultsStore::Value> decodeEntry(const QJsonValue& entry)
{
    if (entry.isObject())
        return decodeTypedEntry(entry.toObject());
    return decodePlainEntry(entry);
}

QJsonObject encodeEntry(const DefaultsStore::Value& value)
{
    return std::visit(
        [](const auto& v) -> QJsonObject {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>)
                return { { kBoolean, v } };
            else if constexpr (std::is_same_v<T, qint64>)
                return { { kInteger, QJsonValue(v) } };
            else if constexpr (std::is_same_v<T, double>)
                return { { kDouble, v } };
            else if constexpr (std::is_same_v<T, QString>)
                return { { kString, v } };
            else if constexpr (std::is_same_v<T, QStringList>)
                return { { kStrings, QJsonArray::fromStringList(v) } };
            else if constexpr (std::is_same_v<T, QByteArray>)
                return { { kData, QString::fromLatin1(v.toBase64()) } };
            else
                return { { kDate, v.secondsSinceReferenceDate } };
        },
        value);
}

} // namespace

JsonDefaultsStore::JsonDefaultsStore(QString filePath)
    : m_filePath(std::move(filePath))
{
    // An earlier version left the folder and the file readable by anyone.
    const QFileInfo info(m_filePath);
    if (info.dir().exists())
        QFile::setPermissions(info.absolutePath(), ownerOnlyFolder);
    if (info.exists())
        QFile::setPermissions(m_filePath, ownerOnlyFile);
    load();
    if (auto* application = QCoreApplication::instance()) {
        m_quitContext = std::make_unique<QObject>();
        QObject::connect(application, &QCoreApplication::aboutToQuit, m_quitContext.get(), [this] { flush(); });
    }
}

JsonDefaultsStore::~JsonDefaultsStore()
{
    flush();
}

QString JsonDefaultsStore::defaultFilePath()
{
    return QDir(AppPaths::configDirectory()).filePath(QStringLiteral("defaults.json"));
}

void JsonDefaultsStore::load()
{
    bool damaged = false;
    const QJsonObject root = readFile(damaged);
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (auto v = decodeEntry(it.value())) {
            m_values.insert(it.key(), *v);
        } else {
            const QByteArray written = QJsonDocument(QJsonArray { it.value() }).toJson(QJsonDocument::Compact);
            reportUnusableValue(it.key(),
                QStringLiteral("holds %1, which this version cannot read").arg(QString::fromUtf8(written.mid(1, written.size() - 2))));
        }
    }
}

// The file's entries as they are on disk; `damaged` when it could not be
// read, or parsed (then it has been moved aside).
QJsonObject JsonDefaultsStore::readFile(bool& damaged)
{
    damaged = false;
    QFile file(m_filePath);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPlatform) << "Cannot read the settings file" << m_filePath << file.errorString();
        damaged = true;
        return {};
    }
    const QByteArray bytes = file.readAll();
    file.close();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // Keep the damaged file for the user instead of overwriting it at the next assignment.
        const QString aside = m_filePath + QStringLiteral(".corrupt-")
            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
        qCWarning(lcPlatform) << "The settings file" << m_filePath << "is unreadable; moved to" << aside;
        QFile::rename(m_filePath, aside);
        damaged = true;
        return {};
    }
    return document.object();
}

std::optional<DefaultsStore::Value> JsonDefaultsStore::value(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

void JsonDefaultsStore::setValue(const QString& key, const Value& value)
{
    setValueDeferred(key, value);
    write();
}

void JsonDefaultsStore::setValueDeferred(const QString& key, const Value& value)
{
    m_values.insert(key, value);
    m_changedKeys.insert(key);
}

void JsonDefaultsStore::remove(const QString& key)
{
    m_values.remove(key);
    m_changedKeys.insert(key);
    write();
}

bool JsonDefaultsStore::flush()
{
    return m_changedKeys.isEmpty() || write();
}

bool JsonDefaultsStore::write()
{
    const QFileInfo info(m_filePath);
    if (!QDir().mkpath(info.absolutePath())) {
        qCWarning(lcPlatform) << "Cannot create the settings folder" << info.absolutePath();
        return false;
    }
    // Settings name the user's folders and ignored applications: theirs alone.
    QFile::setPermissions(info.absolutePath(), ownerOnlyFolder);
    // What the file holds now, with this program's changes laid over it. A
    // file damaged since (moved aside) is replaced by every value this
    // program holds, so that a broken edit does not cost the other settings.
    bool damaged = false;
    QJsonObject root = readFile(damaged);
    QSet<QString> keys = m_changedKeys;
    if (damaged)
        keys.unite(QSet<QString>(m_values.keyBegin(), m_values.keyEnd()));
    for (const QString& key : keys) {
        const auto it = m_values.constFind(key);
        if (it == m_values.constEnd())
            root.remove(key);
        else
            root.insert(key, encodeEntry(*it));
    }

    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcPlatform) << "Cannot write the settings file" << m_filePath << file.errorString();
        return false;
    }
    // The new file would otherwise take the old one's mode, or the umask's.
    file.setPermissions(ownerOnlyFile);
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        qCWarning(lcPlatform) << "Cannot write the settings file" << m_filePath << file.errorString();
        return false;
    }
    m_changedKeys.clear();
    return true;
}

} // namespace vorlen
