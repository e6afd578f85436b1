#pragma once

#include <QWidget>

class QHBoxLayout;

namespace vorlen {

class HeaderIconButton;
class ShelfSearchBar;
class SyncStatusBadge;

// The row at the top of the shelf, left to right: the search bar, the folder
// slot (which takes the width the others leave), the sync badge while sync
// is in use, and the capture, settings and hide buttons. A plain view: its
// owner fills it and listens to its buttons.
class ShelfHeaderBar final : public QWidget {
    Q_OBJECT
public:
    explicit ShelfHeaderBar(QWidget* parent = nullptr);

    ShelfSearchBar* searchBar() const { return m_searchBar; }
    // Where the folder strip or the folder editor goes, 48 points high.
    QWidget* folderSlot() const { return m_folderSlot; }
    // Puts `content` into the folder slot, filling it.
    void setFolderSlotContent(QWidget* content);
    SyncStatusBadge* syncBadge() const { return m_syncBadge; }
    HeaderIconButton* captureButton() const { return m_captureButton; }
    HeaderIconButton* settingsButton() const { return m_settingsButton; }
    HeaderIconButton* hideButton() const { return m_hideButton; }

    void setSyncBadgeVisible(bool visible);
    // "play.fill" and "Resume capture" while paused, "pause.fill" and "Pause capture" while running.
    void setCapturePaused(bool paused);

    static constexpr double height = 48;
    static constexpr double spacing = 9;

    QSize sizeHint() const override;

private:
    void applyScale();

    QHBoxLayout* m_layout = nullptr;
    ShelfSearchBar* m_searchBar = nullptr;
    QWidget* m_folderSlot = nullptr;
    SyncStatusBadge* m_syncBadge = nullptr;
    HeaderIconButton* m_captureButton = nullptr;
    HeaderIconButton* m_settingsButton = nullptr;
    HeaderIconButton* m_hideButton = nullptr;
};

} // namespace vorlen
