#pragma once

#include "model/ClipCategory.h"
#include "model/FolderList.h"
#include "platform/Clock.h"
#include "shelf/core/ShelfHosting.h"
#include "shelf/folders/FolderColorPanelCoordinator.h"
#include "shelf/folders/FolderEditorDraft.h"
#include "ui/look/ColorScheme.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

namespace vorlen {

// The folder strip's state and decisions, without a display: which tab's menu
// is open, the folder editor's draft and its name field's focus, the folder
// awaiting deletion, the live reorder of folders by dragging a tab, and the
// strip's reported geometry. It alone writes them, and each announces its
// own changes. The widgets paint this state and forward input here. Lives as
// long as the shelf, across hides and shows.
class FolderStripController final : public QObject {
    Q_OBJECT
public:
    // A drag shorter than this (design units) stays a tap.
    static constexpr double reorderThreshold = 7;
    static constexpr double folderNameFocusDelay = 0.04;

    explicit FolderStripController(ShelfFolderServices services, QObject* parent = nullptr);
    ~FolderStripController() override;

    const ShelfFolderServices& services() const { return m_services; }
    FolderColorPanelCoordinator& folderColorPanelCoordinator() { return m_coordinator; }

    // ---------------------------------------------------------------------------
    // Tabs
    void selectFolder(const ClipCategory& folder);
    bool isSelected(const ClipCategory& folder) const;
    bool isBeingDragged(const ClipCategory& folder) const;
    static QString tabHelpText(const ClipCategory& folder);

    // ---------------------------------------------------------------------------
    // Menu
    const std::optional<QString>& contextMenuCategoryID() const { return m_contextMenuCategoryID; }
    // Opened by the keyboard, the menu starts on its first item.
    void openFolderMenu(const ClipCategory& folder, bool byKeyboard = false);
    void closeFolderMenu();
    bool isFolderMenuPresented(const ClipCategory& folder) const;
    // The stored folder with the tab's id, or the tab's own copy.
    ClipCategory folderForMenu(const ClipCategory& folder) const;
    void newFolderFromMenu();
    void renameFolderFromMenu(const ClipCategory& folder);
    void deleteFolderFromMenu(const ClipCategory& folder);
    static bool usesPresetColor(const ClipCategory& folder, ClipFolderColor color);
    void applyFolderColor(const QString& folderID, ClipFolderColor color);
    void chooseCustomFolderColor(const ClipCategory& folder, ColorScheme scheme);
    void applyCustomFolderColor(const QColor& color, const ClipCategory& folder);
    // The keyboard's item in the open menu: its rows, then (for a user
    // folder) the colour swatches; -1 for none. The arrows move it, wrapping,
    // and choosing it does what a click on it does.
    int folderMenuHighlight() const { return m_folderMenuHighlight; }
    int folderMenuItemCount() const;
    void moveFolderMenuHighlight(int delta);
    void chooseFolderMenuHighlight(ColorScheme scheme);

    // Moves a user folder one place earlier (-1) or later (+1) among the
    // user folders, as dragging its tab over its neighbour would.
    void moveFolder(const ClipCategory& folder, int direction);

    // ---------------------------------------------------------------------------
    // Editor
    const std::optional<FolderEditorDraft>& folderEditorDraft() const { return m_folderEditorDraft; }
    bool isFolderNameFocused() const { return m_isFolderNameFocused; }
    void setFolderNameFocused(bool focused);
    void beginFolderCreation();
    void startCreatingFolder();
    void startEditingFolder(const ClipCategory& folder);
    // Focuses the name field a moment after the editor opens.
    void focusFolderNameField();
    void closeFolderEditor();
    void cancelFolderEditor() { closeFolderEditor(); }
    bool canSaveFolderEditorDraft() const;
    void saveFolderEditorDraft();
    void setFolderEditorName(const QString& name);
    void selectFolderEditorColor(ClipFolderColor color);
    bool isFolderEditorColorSelected(ClipFolderColor color) const;
    void openFolderEditorColorPanel(ColorScheme scheme);
    void applyFolderEditorPanelColor(const QColor& color);
    ClipFolderColor nextFolderColor() const;

    // ---------------------------------------------------------------------------
    // Delete confirmation
    const std::optional<ClipCategory>& categoryPendingDeletion() const { return m_categoryPendingDeletion; }
    void confirmFolderDeletion(const ClipCategory& folder);
    void cancelFolderDeletion();

    // ---------------------------------------------------------------------------
    // Reordering folders by dragging a tab
    const std::optional<QString>& reorderingCategoryID() const { return m_reorder.categoryID; }
    const std::optional<QString>& reorderTargetCategoryID() const { return m_reorder.targetCategoryID; }
    const std::optional<FolderDropPlacement>& reorderDropPlacement() const { return m_reorder.dropPlacement; }
    const std::optional<QPointF>& reorderDragLocation() const { return m_reorder.dragLocation; }
    const std::optional<QRectF>& reorderingSourceFrame() const { return m_reorder.sourceFrame; }
    const std::optional<QString>& lastReorderSignature() const { return m_reorder.lastSignature; }
    // Positions are in the tab row's coordinates; `start` is where the drag began.
    void handleFolderReorderDrag(const ClipCategory& folder, QPointF start, QPointF location);
    void endFolderReorder();
    static QString reorderSignature(const QString& sourceID, const QString& targetID, FolderDropPlacement placement);
    // The accent bar beside the target tab; none when there is no target.
    std::optional<QRectF> folderReorderIndicatorFrame() const;
    // Where the lifted copy of the dragged tab is centred; none when idle.
    std::optional<QPointF> draggedFolderTabPreviewCenter() const;
    static bool passesReorderThreshold(QPointF start, QPointF location);

    // ---------------------------------------------------------------------------
    // Geometry reported by the strip
    const QHash<QString, QRectF>& folderTabFrames() const { return m_tabFrames; }
    void storeFolderTabFrames(const QHash<QString, QRectF>& frames);
    double folderScrollContentMinX() const { return m_scrollContentMinX; }
    double folderScrollContentWidth() const { return m_scrollContentWidth; }
    double folderScrollViewportWidth() const { return m_scrollViewportWidth; }
    void updateFolderScrollMetrics(const QRectF& paddedRowFrame);
    void updateFolderViewportWidth(double width);
    bool folderStripOverflowsTrailing() const;
    bool folderStripFadesLeading() const;

    // The delete confirmation is up: it holds the keyboard.
    bool isModalOpen() const { return m_categoryPendingDeletion.has_value(); }
    // The key router's edit lock: while the editor or the confirmation is
    // open, every key goes to it and none pastes, moves or searches.
    bool holdsKeyboard() const { return m_folderEditorDraft.has_value() || isModalOpen(); }

signals:
    void folderMenuChanged();
    void folderMenuHighlightChanged();
    void pendingDeletionChanged();
    void folderNameFocusChanged();
    // The draft's name or colour, or the editor opened or closed.
    void folderEditorDraftChanged();
    // The editor opened, switched or closed (the draft's id changed).
    void folderEditorDraftIDChanged();
    // A tab drag's source, target, side or position.
    void folderReorderChanged();
    // The tab frames or the row's scroll metrics the strip reported.
    void stripGeometryChanged();

private:
    void beginFolderReorder(const QString& id, QPointF start);
    void updateFolderReorderTarget(const QString& sourceID, QPointF point);
    void applyFolderReorder(const ClipCategory& target, FolderDropPlacement placement, const QString& sourceID);
    void syncFoldersAndRefresh(const QString& id);
    void setDraft(std::optional<FolderEditorDraft> draft);

    // A tab being dragged to a new place in the row.
    struct Reorder {
        std::optional<QString> categoryID;
        std::optional<QString> targetCategoryID;
        std::optional<FolderDropPlacement> dropPlacement;
        std::optional<QPointF> dragLocation;
        std::optional<QRectF> sourceFrame;
        std::optional<QString> lastSignature;
    };

    ShelfFolderServices m_services;
    FolderColorPanelCoordinator m_coordinator;
    std::optional<QString> m_contextMenuCategoryID;
    int m_folderMenuHighlight = -1;
    std::optional<ClipCategory> m_categoryPendingDeletion;
    bool m_isFolderNameFocused = false;
    std::optional<FolderEditorDraft> m_folderEditorDraft;
    Reorder m_reorder;
    QHash<QString, QRectF> m_tabFrames;
    double m_scrollContentMinX = 0;
    double m_scrollContentWidth = 0;
    double m_scrollViewportWidth = 0;
};

} // namespace vorlen
