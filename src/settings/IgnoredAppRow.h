#pragma once

#include "settings/panes/PrivacyPaneController.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

namespace vorlen {

// One ignored application: its icon (or a dashed placeholder when it is no
// longer installed), name and desktop-file id, and a round remove button.
class IgnoredAppRow final : public QWidget {
    Q_OBJECT
public:
    IgnoredAppRow(IgnoredApplication app, std::function<void()> onRemove, QWidget* parent = nullptr);

    const IgnoredApplication& app() const { return m_app; }
    QAbstractButton& removeButton() const { return *m_remove; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    IgnoredApplication m_app;
    QAbstractButton* m_remove;
};

// Shown in place of the list while no application is ignored.
class IgnoredAppsEmptyState final : public QWidget {
    Q_OBJECT
public:
    explicit IgnoredAppsEmptyState(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vorlen
