#pragma once

#include "cards/CardFrameTimer.h"

#include <QObject>

class QAbstractButton;
class QAction;
class QWidget;

namespace vorlen {

class AccessibleSelectionAnnouncer;
class FolderStripOrEditor;
class ShelfController;
class ShelfHeaderBar;
class ShelfHeaderPresenter;
class ShelfKeyMonitor;
class ShelfKeyboardController;
class ShelfView;

// One showing of the shelf, assembled in one place over the run-long
// ShelfController: the root view with the rail, the header (search bar,
// the folder strip or editor, the sync badge and the buttons), the
// delete-folder confirmation over everything, and the key handling (the key
// monitor, installed while the shelf is on screen, and the three hidden
// actions of the shortcut layer). Everything here belongs to this showing
// and goes with its root view; the state it shows outlives it.
class ShelfShowing final : public QObject {
    Q_OBJECT
public:
    // The root view of a new showing, with its parts.
    static ShelfView* make(ShelfController& shelf, QWidget* parent = nullptr,
        CardFrameTimer& frames = CardFrameTimer::shared());
    // The showing of `view`, if it was made here.
    static ShelfShowing* of(const ShelfView& view);

    ShelfView& view() const { return m_view; }
    ShelfHeaderBar& header() const { return *m_header; }
    FolderStripOrEditor& folderSlot() const { return *m_folderSlot; }
    ShelfKeyboardController& keys() const { return *m_keys; }
    ShelfHeaderPresenter& presenter() const { return *m_presenter; }
    ShelfKeyMonitor& monitor() const { return *m_monitor; }

    QAction* restoreSelectedAction() const { return m_restoreSelected; }
    QAction* deleteSelectedAction() const { return m_deleteSelected; }
    QAction* closeShelfAction() const { return m_closeShelf; }

    // Brings the actions' enabled states up to date (they follow the edit lock).
    void refreshActions();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ShelfShowing(ShelfView& view);
    void installMonitor();
    void addHeader(ShelfController& shelf, FrameTimer& frames);
    void addKeyHandling();
    // The keyboard's places besides the rail: the header's buttons, the
    // folder tabs and the cards' menus.
    void addKeyboardPlaces();
    // The header's buttons in their order on screen, and those of them that
    // can hold the keyboard now.
    QList<QAbstractButton*> headerButtons() const;
    QList<QAbstractButton*> headerStops() const;
    // Tells a screen reader of the selected clip, once the window has the keyboard.
    void announceSelectedClip();
    // Tells the reader where the keyboard is: the selected clip, or the
    // shown folder's tab while the tabs hold it.
    void announceKeyboardPlace();
    // Gives the keyboard a place when the shelf's window holds it on no
    // card and no tab: the first clip of a list whose selection has gone
    // (a folder brought back by an undo), or, while no clip shows (an empty
    // folder), the folder's tab, the reader going along. Soon, once.
    void settleKeyboardPlace();
    void settleKeyboardPlaceSoon();
    // The shelf's window holds the keyboard itself, where its keys act on
    // the selected clip or the folder tabs, with no menu open over it.
    bool holdsKeyboardItself() const;
    bool showsNoClip() const;
    AccessibleSelectionAnnouncer* railAnnouncer() const;

    ShelfView& m_view;
    ShelfHeaderBar* m_header = nullptr;
    FolderStripOrEditor* m_folderSlot = nullptr;
    ShelfKeyboardController* m_keys = nullptr;
    ShelfHeaderPresenter* m_presenter = nullptr;
    ShelfKeyMonitor* m_monitor = nullptr;
    QAction* m_restoreSelected = nullptr;
    QAction* m_deleteSelected = nullptr;
    QAction* m_closeShelf = nullptr;
    bool m_settlePending = false;
};

} // namespace vorlen
