/*
 * Carries out what the user does with folder tabs: selecting them, their menu, the create and
 * rename editor, delete confirmation, drag reordering and the strip's scroll geometry. Folder
 * changes go to the host's preferences first and are then mirrored to the store by
 * syncFoldersAndRefresh(); creating and deleting are left to the host. Transient state sits in
 * ShelfSharedState, apart from the editor's draft, which the controller keeps itself and changes
 * through setDraft(). Views learn of state changes from changed(), and of the editor opening,
 * closing or switching drafts from folderEditorDraftIDChanged().
 */
#include "shelf/FolderStripController.h"

#include "model/ColorHelpers.h"
#include "model/UserPreferences.h"
#include "shelf/FolderStripLayout.h"
#include "shelf/ShelfFolderActing.h"
#include "store/ClipStore.h"
#include "ui/FolderColor.h"
#include "ui/SystemColors.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QPointer>

namespace vorlen {

namespace {

bool isHistory(const QString& id)
{
    return id == ClipCategory::historyID();
}

// Minimum edges inclusive, maximum edges exclusive, so that two touching
// tabs never both claim a point.
bool frameContains(const QRectF& frame, QPointF point)
{
    // With tabs spanning 0 to 88 and 88 to 176, a point at x = 88 belongs to the second one only.
    return point.x() >= frame.left() && point.x() < frame.right() && point.y() >= frame.top()
        && point.y() < frame.bottom();
}

QString placementName(FolderDropPlacement placement)
{
    return placement == FolderDropPlacement::before ? QStringLiteral("before") : QStringLiteral("after");
}

// Returns true only if the slot really took a new value, which lets callers emit changed() just
// for real changes.
template <class T>
bool assignIfChanged(T& slot, T value)
{
    if (slot == value)
        return false;
    slot = std::move(value);
    return true;
}

} // namespace

FolderStripController::FolderStripController(ShelfFolderActing& host, Clock& clock, ShelfSharedState& state,
    QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_clock(clock)
    , m_state(state)
{
}

// For use without a shared state: the controller makes its own. m_state refers into m_ownState, so
// m_ownState has to be declared before it in the class.
FolderStripController::FolderStripController(ShelfFolderActing& host, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_clock(clock)
    , m_ownState(std::make_unique<ShelfSharedState>())
    , m_state(*m_ownState)
{
}

FolderStripController::~FolderStripController() = default;

// --- Tabs ---------------------------------------------------------------------

void FolderStripController::selectFolder(const ClipCategory& folder)
{
    m_host.setSelectedCategory(folder);
}

bool FolderStripController::isSelected(const ClipCategory& folder) const
{
    // Compared by id, so a copy of the folder with an older name or colour still matches.
    return m_host.selectedCategory().id == folder.id;
}

bool FolderStripController::isDropTargeted(const ClipCategory& folder) const
{
    return m_state.targetedCategory == folder;
}

bool FolderStripController::isBeingDragged(const ClipCategory& folder) const
{
    // With no drag under way the optional is empty and equals no id, so the answer is false.
    return m_state.reorderingCategoryID == folder.id;
}

QString FolderStripController::tabHelpText(const ClipCategory& folder)
{
    return isHistory(folder.id) ? QStringLiteral("Clipboard History stays first") : QStringLiteral("Drag to reorder folder");
}

void FolderStripController::setTargetedCategory(std::optional<ClipCategory> folder)
{
    if (assignIfChanged(m_state.targetedCategory, std::move(folder)))
        emit changed();
}

// --- Menu ---------------------------------------------------------------------

void FolderStripController::openFolderMenu(const ClipCategory& folder)
{
    // There is a single menu id, so opening one tab's menu replaces another's.
    if (assignIfChanged(m_state.contextMenuCategoryID, std::optional<QString>(folder.id)))
        emit changed();
}

void FolderStripController::closeFolderMenu()
{
    if (assignIfChanged(m_state.contextMenuCategoryID, std::optional<QString>()))
        emit changed();
}

bool FolderStripController::isFolderMenuPresented(const ClipCategory& folder) const
{
    return m_state.contextMenuCategoryID == folder.id;
}

ClipCategory FolderStripController::folderForMenu(const ClipCategory& folder) const
{
    // The caller's copy may be out of date, so the current record is looked up by id. The copy
    // serves only when the preferences no longer have that id.
    return m_host.preferences().category(folder.id).value_or(folder);
}

void FolderStripController::newFolderFromMenu()
{
    closeFolderMenu();
    beginFolderCreation();
}

void FolderStripController::renameFolderFromMenu(const ClipCategory& folder)
{
    closeFolderMenu();
    startEditingFolder(folder);
    focusFolderNameField();
}

void FolderStripController::deleteFolderFromMenu(const ClipCategory& folder)
{
    closeFolderMenu();
    // Nothing is deleted yet. The folder is only noted as pending until confirmFolderDeletion() or
    // cancelFolderDeletion() clears it.
    m_state.categoryPendingDeletion = folderForMenu(folder);
    emit changed();
}

bool FolderStripController::usesPresetColor(const ClipCategory& folder, ClipFolderColor color)
{
    // A custom colour takes precedence over the preset, so a folder that has one matches no
    // preset, although its colorName is still set.
    return folder.colorName == color && !folder.customColorHex;
}

void FolderStripController::syncFoldersAndRefresh(const QString& id)
{
    // Reads the categories back from the preferences, so callers must have made their change there
    // before calling this.
    m_host.store().syncFolders(m_host.preferences().categories(), true);
    m_host.refreshSelectedCategory(id);
}

void FolderStripController::applyFolderColor(const QString& folderID, ClipFolderColor color)
{
    // The preferences ignore history and unknown ids; the folder records are
    // mirrored and the selection refreshed all the same.
    m_host.preferences().updateCategory(folderID, std::nullopt, color, std::nullopt, true);
    syncFoldersAndRefresh(folderID);
    closeFolderMenu();
}

void FolderStripController::chooseCustomFolderColor(const ClipCategory& folder, ColorScheme scheme)
{
    const QColor initial = folderColor(folder, scheme);
    QPointer<FolderStripController> self(this);
    // The callback can run many times while the panel is open, and each colour is written straight
    // to the folder. The weak pointer covers a callback that arrives after the controller is gone.
    m_coordinator.showCustomColorPanel(initial, [self, folder](const QColor& color) {
        if (self)
            self->applyCustomFolderColor(color, folder);
    });
}

void FolderStripController::applyCustomFolderColor(const QColor& color, const ClipCategory& folder)
{
    // Looked up again for each colour, because the folder may have changed since the panel opened.
    const ClipCategory current = folderForMenu(folder);
    // If the colour has no hex form the preferences stay as they are, but the sync and refresh
    // still run.
    if (const std::optional<QString> hex = hexString(color))
        m_host.preferences().updateCategory(current.id, std::nullopt, std::nullopt, hex, false);
    syncFoldersAndRefresh(current.id);
}

// --- Editor -------------------------------------------------------------------

void FolderStripController::setDraft(std::optional<FolderEditorDraft> draft)
{
    // The old id has to be read before the new draft is moved over it. Edits to the name or colour
    // keep the id and so emit only changed(); opening, closing or replacing the draft emits both
    // signals. FolderStripOrEditor relies on this to switch views without reacting to every
    // keystroke.
    const std::optional<QUuid> oldID = m_folderEditorDraft ? std::optional(m_folderEditorDraft->id) : std::nullopt;
    m_folderEditorDraft = std::move(draft);
    const std::optional<QUuid> newID = m_folderEditorDraft ? std::optional(m_folderEditorDraft->id) : std::nullopt;
    emit changed();
    if (oldID != newID)
        emit folderEditorDraftIDChanged();
}

void FolderStripController::setFolderNameFocused(bool focused)
{
    if (assignIfChanged(m_state.isFolderNameFocused, focused))
        emit changed();
}

ClipFolderColor FolderStripController::nextFolderColor() const
{
    // The number of existing folders picks the colour. The namespace qualifier is needed because
    // this method hides the free function of the same name.
    return vorlen::nextFolderColor(m_host.preferences().categories().size());
}

void FolderStripController::beginFolderCreation()
{
    startCreatingFolder();
    focusFolderNameField();
}

void FolderStripController::startCreatingFolder()
{
    // A fresh id each time makes every opening count as a new draft, even if another draft was
    // open before.
    setDraft(FolderEditorDraft { QUuid::createUuid(), FolderEditorDraft::Mode::create(), QString(), nextFolderColor(), std::nullopt });
}

void FolderStripController::startEditingFolder(const ClipCategory& folder)
{
    // The draft's own id is new here too; the folder being edited is remembered in the mode.
    setDraft(FolderEditorDraft { QUuid::createUuid(), FolderEditorDraft::Mode::edit(folder.id), folder.displayName,
        folder.colorName, folder.customColorHex });
}

void FolderStripController::focusFolderNameField()
{
    // Not kept: a later opening starts its own, and each only sets the flag.
    QPointer<FolderStripController> self(this);
    m_clock.schedule(folderNameFocusDelay, [self] {
        if (self)
            self->setFolderNameFocused(true);
    }).detach();
}

void FolderStripController::closeFolderEditor()
{
    if (m_folderEditorDraft)
        setDraft(std::nullopt);
}

bool FolderStripController::canSaveFolderEditorDraft() const
{
    return m_folderEditorDraft && m_folderEditorDraft->canSave();
}

void FolderStripController::saveFolderEditorDraft()
{
    if (!m_folderEditorDraft || !canSaveFolderEditorDraft())
        return;
    // Worked on as a copy, so the values stay fixed even if one of the calls below leads to the
    // member being changed.
    const FolderEditorDraft draft = *m_folderEditorDraft;
    if (!draft.mode.isCreate()) {
        UserPreferences& preferences = m_host.preferences();
        // A folder the preferences no longer know gets its id from the fallback category.
        const QString id = preferences.category(draft.mode.folderID).value_or(ClipCategory::fallback(draft.mode.folderID)).id;
        // The last argument is true exactly when no custom hex is passed, as in the other
        // updateCategory() calls here.
        preferences.updateCategory(id, draft.name, draft.color, draft.customColorHex, !draft.customColorHex);
        syncFoldersAndRefresh(id);
    } else {
        m_host.createFolder(draft.name, draft.color, draft.customColorHex);
    }
    closeFolderEditor();
}

void FolderStripController::setFolderEditorName(const QString& name)
{
    // Setting the text the draft already has emits nothing.
    if (!m_folderEditorDraft || m_folderEditorDraft->name == name)
        return;
    FolderEditorDraft draft = *m_folderEditorDraft;
    draft.name = name;
    setDraft(draft);
}

void FolderStripController::selectFolderEditorColor(ClipFolderColor color)
{
    if (!m_folderEditorDraft)
        return;
    FolderEditorDraft draft = *m_folderEditorDraft;
    draft.color = color;
    // The custom hex must go as well, because it would otherwise still outrank the chosen preset.
    draft.customColorHex.reset();
    setDraft(draft);
}

bool FolderStripController::isFolderEditorColorSelected(ClipFolderColor color) const
{
    // Without a draft, blue counts as the selected colour. With a custom hex in the draft, no
    // preset does.
    const ClipFolderColor current = m_folderEditorDraft ? m_folderEditorDraft->color : ClipFolderColor::blue;
    return current == color && !(m_folderEditorDraft && m_folderEditorDraft->customColorHex);
}

void FolderStripController::openFolderEditorColorPanel(ColorScheme scheme)
{
    // The starting colour is refined in steps: the accent colour without a draft, the draft's
    // preset with one, and its custom hex if that parses. A hex that does not parse leaves the
    // preset in place.
    QColor initial = SystemColors::color(SystemColor::accent, scheme);
    if (m_folderEditorDraft) {
        initial = folderColor(m_folderEditorDraft->color, scheme);
        if (m_folderEditorDraft->customColorHex) {
            if (const std::optional<QColor> custom = parseHexColor(*m_folderEditorDraft->customColorHex))
                initial = *custom;
        }
    }
    QPointer<FolderStripController> self(this);
    // Colours go into the draft only, unlike in chooseCustomFolderColor(), and reach the folder
    // when the draft is saved.
    m_coordinator.showCustomColorPanel(initial, [self](const QColor& color) {
        if (self)
            self->applyFolderEditorPanelColor(color);
    });
}

void FolderStripController::applyFolderEditorPanelColor(const QColor& color)
{
    // The panel can stay open longer than the editor; a colour that arrives after the draft is
    // gone is dropped.
    if (!m_folderEditorDraft)
        return;
    FolderEditorDraft draft = *m_folderEditorDraft;
    draft.customColorHex = hexString(color);
    setDraft(draft);
}

// --- Delete confirmation ------------------------------------------------------

void FolderStripController::confirmFolderDeletion(const ClipCategory& folder)
{
    // Deletion comes before the clearing, since the argument may be a reference to the pending
    // folder that cancelFolderDeletion() resets.
    m_host.deleteFolder(folder);
    cancelFolderDeletion();
}

void FolderStripController::cancelFolderDeletion()
{
    if (assignIfChanged(m_state.categoryPendingDeletion, std::optional<ClipCategory>()))
        emit changed();
}

// --- Reordering -----------------------------------------------------------------

QString FolderStripController::reorderSignature(const QString& sourceID, const QString& targetID,
    FolderDropPlacement placement)
{
    // Moving folder a to the left half of folder b gives "a-b-before".
    return sourceID + QLatin1Char('-') + targetID + QLatin1Char('-') + placementName(placement);
}

bool FolderStripController::passesReorderThreshold(QPointF start, QPointF location)
{
    // Straight-line distance, so a move of 3 across and 4 down counts as 5.
    // handleFolderReorderDrag() does not test this itself; the caller has to.
    return std::hypot(location.x() - start.x(), location.y() - start.y()) >= reorderThreshold;
}

void FolderStripController::handleFolderReorderDrag(const ClipCategory& folder, QPointF start, QPointF location)
{
    if (isHistory(folder.id))
        return;
    // Only the first move of a drag sets up the source; later moves keep the frame taken then.
    if (!m_state.reorderingCategoryID) {
        beginFolderReorder(folder.id, start);
        m_state.lastReorderSignature.reset();
    }
    if (m_state.reorderingCategoryID != folder.id)
        return; // another tab's drag owns the reorder
    m_state.reorderDragLocation = location;
    updateFolderReorderTarget(folder.id, location);
    // Sent for every accepted move, even if the target is the same, because the preview follows
    // the pointer.
    emit changed();
}

void FolderStripController::beginFolderReorder(const QString& id, QPointF start)
{
    m_state.reorderingCategoryID = id;
    const auto stored = m_state.folderTabFrames.constFind(id);
    // A tab without a stored frame gets an 88 by 28 one centred on the press: a start at (100, 20)
    // gives left 56 and top 6. The frame is copied now because the stored ones can change as tabs
    // are reordered.
    m_state.reorderingSourceFrame = stored != m_state.folderTabFrames.cend() ? *stored : QRectF(start.x() - 44, start.y() - 14, 88, 28);
}

void FolderStripController::updateFolderReorderTarget(const QString& sourceID, QPointF point)
{
    // The local list keeps candidate valid while applyFolderReorder() changes the order in the
    // preferences.
    const QList<ClipCategory> folders = m_host.preferences().categories();
    for (const ClipCategory& candidate : folders) {
        if (isHistory(candidate.id) || candidate.id == sourceID)
            continue;
        const auto frame = m_state.folderTabFrames.constFind(candidate.id);
        if (frame == m_state.folderTabFrames.cend() || !frameContains(*frame, point))
            continue;
        // The exact centre counts as after: for a tab from 100 to 188, x = 143 means before and x
        // = 144 means after.
        const FolderDropPlacement placement
            = point.x() < frame->center().x() ? FolderDropPlacement::before : FolderDropPlacement::after;
        const QString signature = reorderSignature(sourceID, candidate.id, placement);
        // A drag reports many points over the same half of a tab. Without this check each of them
        // would move the folder and sync the store again.
        if (signature == m_state.lastReorderSignature)
            return;
        m_state.lastReorderSignature = signature;
        applyFolderReorder(candidate, placement, sourceID);
        return;
    }
    // Over no tab: the indicator goes, the signature stays, so coming back to
    // the same side of the same tab moves nothing again.
    m_state.reorderTargetCategoryID.reset();
    m_state.reorderDropPlacement.reset();
}

void FolderStripController::applyFolderReorder(const ClipCategory& target, FolderDropPlacement placement,
    const QString& sourceID)
{
    m_state.reorderTargetCategoryID = target.id;
    m_state.reorderDropPlacement = placement;
    // The order changes during the drag, not on release, so endFolderReorder() has only state to
    // clear. The move must precede the sync, which reads the new order.
    m_host.preferences().moveCategory(sourceID, target.id, placement);
    syncFoldersAndRefresh(sourceID);
}

void FolderStripController::endFolderReorder()
{
    // With nothing left over from a drag this returns silently, so calling it twice emits
    // changed() once.
    if (!m_state.reorderingCategoryID && !m_state.reorderTargetCategoryID && !m_state.reorderDropPlacement && !m_state.reorderDragLocation
        && !m_state.reorderingSourceFrame && !m_state.lastReorderSignature)
        return;
    m_state.reorderingCategoryID.reset();
    m_state.reorderTargetCategoryID.reset();
    m_state.reorderDropPlacement.reset();
    m_state.reorderDragLocation.reset();
    m_state.reorderingSourceFrame.reset();
    m_state.lastReorderSignature.reset();
    emit changed();
}

std::optional<QRectF> FolderStripController::folderReorderIndicatorFrame() const
{
    if (!m_state.reorderTargetCategoryID || !m_state.reorderDropPlacement)
        return std::nullopt;
    const auto frame = m_state.folderTabFrames.constFind(*m_state.reorderTargetCategoryID);
    if (frame == m_state.folderTabFrames.cend())
        return std::nullopt;
    const double width = 3;
    // The bar is 4 shorter than the tab but at least 18 high, and its centre lies 4 outside the
    // tab's edge. For a tab at x = 12, 88 wide and 28 high, "after" gives a centre of 104, a left
    // edge of 102.5 and a height of 24.
    const double height = std::max(frame->height() - 4, 18.0);
    const double centerX = *m_state.reorderDropPlacement == FolderDropPlacement::after ? frame->right() + 4 : frame->left() - 4;
    return QRectF(centerX - width / 2, frame->center().y() - height / 2, width, height);
}

std::optional<QPointF> FolderStripController::draggedFolderTabPreviewCenter() const
{
    if (!m_state.reorderingCategoryID || !m_state.reorderingSourceFrame || !m_state.reorderDragLocation)
        return std::nullopt;
    const double half = m_state.reorderingSourceFrame->width() / 2;
    double lastEdge = m_state.reorderingSourceFrame->right();
    if (!m_state.folderTabFrames.isEmpty()) {
        // Starting from minus infinity lets tabs scrolled to negative positions count too.
        lastEdge = -std::numeric_limits<double>::infinity();
        for (const QRectF& frame : m_state.folderTabFrames)
            lastEdge = std::max(lastEdge, frame.right());
    }
    // The centre stays between half a tab width and half a width past the last tab. With a width
    // of 88 and a last edge at 300 the range is 44 to 344, so a pointer at 500 gives 344. The
    // inner maximum keeps the upper bound from falling below the lower one.
    const double x = std::min(std::max(m_state.reorderDragLocation->x(), half), std::max(half, lastEdge + half));
    return QPointF(x, m_state.reorderingSourceFrame->center().y());
}

// --- Geometry -------------------------------------------------------------------

void FolderStripController::storeFolderTabFrames(const QHash<QString, QRectF>& frames)
{
    // The whole map is replaced, so a tab missing from it can no longer be a drop target or carry
    // the indicator.
    if (assignIfChanged(m_state.folderTabFrames, frames))
        emit changed();
}

void FolderStripController::updateFolderScrollMetrics(const QRectF& paddedRowFrame)
{
    bool moved = false;
    // Measured against the stored value, so small shifts are ignored until they add up to more
    // than 0.5. Position and width are checked separately but share one signal.
    if (std::abs(paddedRowFrame.left() - m_state.folderScrollContentMinX) > 0.5) {
        m_state.folderScrollContentMinX = paddedRowFrame.left();
        moved = true;
    }
    if (std::abs(paddedRowFrame.width() - m_state.folderScrollContentWidth) > 0.5) {
        m_state.folderScrollContentWidth = paddedRowFrame.width();
        moved = true;
    }
    if (moved)
        emit changed();
}

void FolderStripController::updateFolderViewportWidth(double width)
{
    // A width of zero or less is ignored and the last usable one kept.
    if (width > 0 && std::abs(width - m_state.folderScrollViewportWidth) > 0.5) {
        m_state.folderScrollViewportWidth = width;
        emit changed();
    }
}

bool FolderStripController::folderStripOverflowsTrailing() const
{
    return FolderStripLayout::overflowsTrailing(m_state.folderScrollContentMinX, m_state.folderScrollContentWidth,
        m_state.folderScrollViewportWidth);
}

bool FolderStripController::folderStripFadesLeading() const
{
    return FolderStripLayout::fadesLeading(m_state.folderScrollContentMinX);
}

} // namespace vorlen
