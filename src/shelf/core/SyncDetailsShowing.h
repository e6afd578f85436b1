#pragma once

#include <QObject>

namespace vorlen {

// Whether the sync badge's details are open. The shelf keeps it for the
// whole run rather than a showing; the header opens and closes them, and
// Escape closes them before anything else.
class SyncDetailsShowing final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isShown() const { return m_shown; }
    void setShown(bool shown);

signals:
    void shownChanged();

private:
    bool m_shown = false;
};

} // namespace vorlen
