#pragma once

#include "model/ClipCategory.h"
#include "platform/Date.h"
#include "platform/persistence/PersistentModel.h"

#include <QString>
#include <memory>
#include <optional>

namespace vorlen {

// The persistent record of one folder of the preference folder list (the
// history folder included), kept so that folders travel to other machines.
class SyncedCategoryItem final : public PersistentModel {
public:
    static const RecordType& recordType();
    const RecordType& persistentType() const override { return recordType(); }

    SyncedCategoryItem();
    static std::shared_ptr<SyncedCategoryItem> make() { return std::make_shared<SyncedCategoryItem>(); }
    static std::shared_ptr<SyncedCategoryItem> initFromCategory(const ClipCategory& category, qint64 sortOrder, double sortKey, Date updatedAt);

    const QString& id() const { return m_id; }
    void setId(const QString& value);
    const QString& displayName() const { return m_displayName; }
    void setDisplayName(const QString& value);
    const QString& colorNameRaw() const { return m_colorNameRaw; }
    void setColorNameRaw(const QString& value);
    const std::optional<QString>& customColorHex() const { return m_customColorHex; }
    void setCustomColorHex(const std::optional<QString>& value);
    qint64 sortOrder() const { return m_sortOrder; }
    void setSortOrder(qint64 value);
    double sortKey() const { return m_sortKey; }
    void setSortKey(double value);
    Date updatedAt() const { return m_updatedAt; }
    void setUpdatedAt(Date value);

    // The record as a folder value; an unknown colour name reads as gray.
    ClipCategory category() const;
    // Writes the folder, order and key when any of them differs, and then
    // stamps updatedAt with `now`; true when it changed the record. The id
    // is neither compared nor written.
    bool apply(const ClipCategory& category, qint64 sortOrder, double sortKey, Date now);
    bool apply(const ClipCategory& category, qint64 sortOrder, double sortKey);

private:
    QString m_id;
    QString m_displayName;
    QString m_colorNameRaw = QStringLiteral("gray");
    std::optional<QString> m_customColorHex;
    qint64 m_sortOrder = 0;
    double m_sortKey = 0;
    Date m_updatedAt;
};

} // namespace vorlen
