#pragma once

#include "platform/DesktopEntry.h"

#include <QList>
#include <QObject>

#include <optional>

namespace vorlen {

// The applications installed for this user, one entry per desktop-file id.
// Reading every desktop file takes long enough that it must not happen on
// each copy, so the catalog keeps what it read and reads again only after
// the folders changed.
class DesktopEntryCatalog : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Every application entry, ordered by id.
    virtual QList<DesktopEntry> entries() = 0;
    virtual std::optional<DesktopEntry> entry(const QString& id) = 0;

signals:
    // An application was installed, removed or changed.
    void entriesChanged();
};

} // namespace vorlen
