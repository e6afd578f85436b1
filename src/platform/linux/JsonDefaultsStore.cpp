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

std::optional<DefaultsStore::Value> decodeEntry(const QJsonValue& entry)
{
    if (!entry.isObject())
        return std::nullopt;
    const QJsonObject object = entry.toObject();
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
    if (type == kStrings && v.isArray()) {
        QStringList list;
        for (const QJsonValue& item : v.toArray()) {
            if (!item.isString())
                return std::nullopt;
            list.append(item.toString());
        }
        return DefaultsStore::Value(list);
    }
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
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPlatform) << "Cannot read the settings file" << m_filePath << file.errorString();
        return;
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
        return;
    }
    const QJsonObject root = document.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (auto v = decodeEntry(it.value()))
            m_values.insert(it.key(), *v);
        else
            m_unknownEntries.insert(it.key(), it.value());
    }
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
    m_unknownEntries.remove(key);
    m_values.insert(key, value);
    m_dirty = true;
    write();
}

void JsonDefaultsStore::remove(const QString& key)
{
    m_unknownEntries.remove(key);
    m_values.remove(key);
    m_dirty = true;
    write();
}

bool JsonDefaultsStore::flush()
{
    return !m_dirty || write();
}

bool JsonDefaultsStore::write()
{
    QJsonObject root = m_unknownEntries;
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it)
        root.insert(it.key(), encodeEntry(it.value()));

    const QFileInfo info(m_filePath);
    if (!QDir().mkpath(info.absolutePath())) {
        qCWarning(lcPlatform) << "Cannot create the settings folder" << info.absolutePath();
        return false;
    }
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcPlatform) << "Cannot write the settings file" << m_filePath << file.errorString();
        return false;
    }
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        qCWarning(lcPlatform) << "Cannot write the settings file" << m_filePath << file.errorString();
        return false;
    }
    m_dirty = false;
    return true;
}

} // namespace vorlen
