#pragma once

#include "settings/SettingsPane.h"

#include <QAbstractButton>
#include <QHash>
#include <QWidget>

#include <functional>
#include <vector>

class QStackedWidget;

namespace vorlen {

class SettingsController;
class SettingsPage;

// A sidebar entry: the pane's badge and title, or (for "Welcome Setup") an
// action with its own badge.
class SettingsSidebarButton final : public QAbstractButton {
    Q_OBJECT
public:
    // A pane's button.
    explicit SettingsSidebarButton(SettingsPane pane, QWidget* parent = nullptr);
    // An action's button.
    SettingsSidebarButton(const QString& title, const QString& symbolName, const QColor& accentColor,
        QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_isSelected; }
    // A pane's button (a page tab to a screen reader), not an action's.
    bool isPaneButton() const { return !m_isAction; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_isAction;
    QString m_symbolName;
    QColor m_accentColor;
    bool m_isSelected = false;
};

// What a page shows again when its pane's controller changed.
using SettingsRefreshers = std::vector<std::function<void()>>;

// The window's content: the sidebar of panes, a hairline, and the page of the
// selected pane over the window's gradient. Pages are made when first shown
// and kept while the window lives.
class SettingsView final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(SettingsController& controller, QWidget* parent = nullptr);
    ~SettingsView() override;

    static constexpr double sidebarWidth = 214;
    // The object name of the box holding the pane buttons: a screen
    // reader's tab list.
    static constexpr const char* paneListName = "settingsPanes";
    // The object name of the stack of panes.
    static constexpr const char* pagesName = "settingsPages";

    SettingsController& controller() const { return m_controller; }
    // The page of the selected pane (made now if it was not yet).
    SettingsPage* currentPage();
    SettingsSidebarButton* sidebarButton(SettingsPane pane) const { return m_paneButtons.value(pane); }
    SettingsSidebarButton* welcomeSetupButton() const { return m_welcomeButton; }
    QWidget* sidebar() const { return m_sidebar; }
    // The sidebar fades in just after the first frame.
    void setSidebarVisible(bool visible);
    bool isSidebarVisible() const { return m_isSidebarVisible; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showSelectedPane();
    void refreshCurrentPage();

    SettingsController& m_controller;
    QWidget* m_sidebar;
    QStackedWidget* m_pages;
    QHash<SettingsPane, SettingsSidebarButton*> m_paneButtons;
    SettingsSidebarButton* m_welcomeButton;
    QHash<SettingsPane, SettingsPage*> m_pageByPane;
    QHash<SettingsPane, SettingsRefreshers> m_refreshers;
    bool m_isSidebarVisible = true;
};

} // namespace vorlen
