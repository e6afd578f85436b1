/*
 * Keeps the state behind a row of folder tabs: the open menu, the editor draft, the folder
 * awaiting deletion, a live reorder drag and the row's last reported geometry. Edits to stored
 * folders go to the preferences first; syncFoldersAndRefresh then hands the resulting list to the
 * folder records and refreshes the selection, so that order matters. Creating and deleting a
 * folder are passed to the host instead. Drag targets and the accent bar are worked out from the
 * stored tab frames, so a tab whose frame was not reported cannot become a target.
 */
#include "shelf/folders/FolderStripController.h"

#include "model/ColorHelpers.h"
#include "model/UserPreferences.h"
#include "shelf/core/ShelfSelection.h"
#include "shelf/folders/FolderStripLayout.h"
#include "store/ClipFolderRecords.h"
#include "ui/look/FolderColor.h"
#include "ui/look/SystemColors.h"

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
    return point.x() >= frame.left() && point.x() < frame.right() && point.y() >= frame.top()
        && point.y() < frame.bottom();
}

QString placementName(FolderDropPlacement placement)
{
    return placement == FolderDropPlacement::before ? QStringLiteral("before") : QStringLiteral("after");
}

// Tells the caller whether a signal is due. T is deduced from both arguments, so they must have
// exactly the same type; that is why callers wrap an id in std::optional<QString> first.
template <class T>
bool assignIfChanged(T& slot, T value)
{
    if (slot == value)
        return false;
    slot = std::move(value);
    return true;
}

} // namespace

FolderStripController::FolderStripController(ShelfFolderServices services, QObject* parent)
    : QObject(parent)
    , m_services(services)
{
}

FolderStripController::~FolderStripController() = default;

// ---------------------------------------------------------------------------
// Tabs

void FolderStripController::selectFolder(const ClipCategory& folder)
{
    m_services.selection.setSelectedCategory(folder);
}

bool FolderStripController::isSelected(const ClipCategory& folder) const
{
    return m_services.selection.selectedCategory().id == folder.id;
}

// With no drag under way the optional is empty and equals no id, so the answer is false for every
// folder.
bool FolderStripController::isBeingDragged(const ClipCategory& folder) const
{
    return m_reorder.categoryID == folder.id;
}

QString FolderStripController::tabHelpText(const ClipCategory& folder)
{
    return isHistory(folder.id) ? QStringLiteral("Clipboard History stays first") : QStringLiteral("Drag to reorder folder");
}

// ---------------------------------------------------------------------------
// Menu

void FolderStripController::openFolderMenu(const ClipCategory& folder, bool byKeyboard)
{
    // Both fields are written before either signal goes out, so a listener never sees the new menu
    // with the old highlight.
    const bool changed = assignIfChanged(m_contextMenuCategoryID, std::optional<QString>(folder.id));
    // Switching menus announces the highlight even when its number stays the same, because the
    // same number now means an item of another folder's menu.
    if (assignIfChanged(m_folderMenuHighlight, byKeyboard ? 0 : -1) || changed)
        emit folderMenuHighlightChanged();
    if (changed)
        emit folderMenuChanged();
}

int FolderStripController::folderMenuItemCount() const
{
    if (!m_contextMenuCategoryID)
        return 0;
    if (*m_contextMenuCategoryID == ClipCategory::historyID())
        return 1;
    // Rename and delete, then one item per palette colour, then the custom colour.
    // chooseFolderMenuHighlight decodes the same order, so the two must change together.
    return 2 + int(folderPaletteColors().size()) + 1;
}

void FolderStripController::moveFolderMenuHighlight(int delta)
{
    const int count = folderMenuItemCount();
    if (count == 0)
        return;
    // With nothing highlighted, a step forward starts from -1 and lands on item 0, while a step
    // back starts from 0 and wraps to the last item.
    const int from = m_folderMenuHighlight < 0 ? (delta > 0 ? -1 : 0) : m_folderMenuHighlight;
    // The remainder of a negative number is negative in C++, hence the second round. With 9 items,
    // stepping back from 0 gives -1, then 8, then 8.
    m_folderMenuHighlight = ((from + delta) % count + count) % count;
    emit folderMenuHighlightChanged();
}

void FolderStripController::chooseFolderMenuHighlight(ColorScheme scheme)
{
    if (!m_contextMenuCategoryID || m_folderMenuHighlight < 0)
        return;
    // A copy of the folder is needed, since most of the actions below close the menu and so clear
    // the id it was looked up by.
    const ClipCategory folder = folderForMenu(m_services.preferences.category(*m_contextMenuCategoryID)
                                                  .value_or(ClipCategory::history()));
    const int item = m_folderMenuHighlight;
    if (folder.id == ClipCategory::historyID()) {
        newFolderFromMenu();
        return;
    }
    if (item == 0)
        return renameFolderFromMenu(folder);
    if (item == 1)
        return deleteFolderFromMenu(folder);
    const QList<ClipFolderColor>& palette = folderPaletteColors();
    // Items 0 and 1 are the rows above, so item 2 is palette entry 0. The index just past the
    // palette is the custom colour.
    const qsizetype swatch = item - 2;
    if (swatch < palette.size())
        applyFolderColor(folder.id, palette[swatch]);
    else
        chooseCustomFolderColor(folder, scheme);
}

void FolderStripController::moveFolder(const ClipCategory& folder, int direction)
{
    const QList<ClipCategory> folders = m_services.preferences.categories();
    // Stays -1 when the folder is not in the list, which the check below refuses along with the
    // first place.
    qsizetype at = -1;
    for (qsizetype i = 0; i < folders.size(); ++i)
        if (folders[i].id == folder.id)
            at = i;
    const qsizetype neighbour = at + direction;
    // Clipboard History stays first.
    if (at <= 0 || folder.id == ClipCategory::historyID() || neighbour < 0 || neighbour >= folders.size()
        || folders[neighbour].id == ClipCategory::historyID())
        return;
    // The folder goes to the far side of its neighbour. In the list history, A, B, moving B by -1
    // puts it before A; moving A by -1 finds history as its neighbour and is refused above.
    m_services.preferences.moveCategory(folder.id, folders[neighbour].id,
        direction < 0 ? FolderDropPlacement::before : FolderDropPlacement::after);
    syncFoldersAndRefresh(folder.id);
}

// May be called with no menu open: each signal is sent only if its value was really set. The menu
// actions call it before opening the editor or the confirmation.
void FolderStripController::closeFolderMenu()
{
    if (assignIfChanged(m_folderMenuHighlight, -1))
        emit folderMenuHighlightChanged();
    if (assignIfChanged(m_contextMenuCategoryID, std::optional<QString>()))
        emit folderMenuChanged();
}

bool FolderStripController::isFolderMenuPresented(const ClipCategory& folder) const
{
    return m_contextMenuCategoryID == folder.id;
}

// Tabs hold copies of their folders, which can be older than the stored ones, so the menu actions
// look the folder up again by id.
ClipCategory FolderStripController::folderForMenu(const ClipCategory& folder) const
{
    return m_services.preferences.category(folder.id).value_or(folder);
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
    // Nothing is deleted yet. A pending folder makes isModalOpen true, and so holds the keyboard,
    // until confirmFolderDeletion or cancelFolderDeletion clears it.
    m_categoryPendingDeletion = folderForMenu(folder);
    emit pendingDeletionChanged();
}

// A custom colour takes precedence over the preset, so a folder that has one matches no preset,
// even though its colorName is still set.
bool FolderStripController::usesPresetColor(const ClipCategory& folder, ClipFolderColor color)
{
    return folder.colorName == color && !folder.customColorHex;
}

// Call it after the preferences have been changed, since it reads the list back from them; called
// earlier, it would pass on the old names, colours or order.
void FolderStripController::syncFoldersAndRefresh(const QString& id)
{
    m_services.folders.syncFolders(m_services.preferences.categories(), true);
    m_services.host.refreshSelectedCategory(id);
}

void FolderStripController::applyFolderColor(const QString& folderID, ClipFolderColor color)
{
    // The preferences ignore history and unknown ids; the folder records are
    // mirrored and the selection refreshed all the same.
    m_services.preferences.updateCategory(folderID, std::nullopt, color, std::nullopt, true);
    syncFoldersAndRefresh(folderID);
    closeFolderMenu();
}

void FolderStripController::chooseCustomFolderColor(const ClipCategory& folder, ColorScheme scheme)
{
    const QColor initial = folderColor(folder, scheme);
    // The panel's callback may run after this controller is gone; the guarded pointer then reads
    // as null and the colour is dropped.
    QPointer<FolderStripController> self(this);
    m_coordinator.showCustomColorPanel(initial, [self, folder](const QColor& color) {
        if (self)
            self->applyCustomFolderColor(color, folder);
    });
}

void FolderStripController::applyCustomFolderColor(const QColor& color, const ClipCategory& folder)
{
    // The captured folder dates from when the panel was opened, so only its id is relied on to
    // find the current one.
    const ClipCategory current = folderForMenu(folder);
    if (const std::optional<QString> hex = hexString(color))
        m_services.preferences.updateCategory(current.id, std::nullopt, std::nullopt, hex, false);
    syncFoldersAndRefresh(current.id);
}

// ---------------------------------------------------------------------------
// Editor

void FolderStripController::setDraft(std::optional<FolderEditorDraft> draft)
{
    // The ids are compared across the change to tell a new editor session from an edit. Typing a
    // name keeps the id and sends one signal; opening, switching or closing the editor changes it
    // and sends both.
    const std::optional<QUuid> oldID = m_folderEditorDraft ? std::optional(m_folderEditorDraft->id) : std::nullopt;
    m_folderEditorDraft = std::move(draft);
    const std::optional<QUuid> newID = m_folderEditorDraft ? std::optional(m_folderEditorDraft->id) : std::nullopt;
    emit folderEditorDraftChanged();
    if (oldID != newID)
        emit folderEditorDraftIDChanged();
}

void FolderStripController::setFolderNameFocused(bool focused)
{
    if (assignIfChanged(m_isFolderNameFocused, focused))
        emit folderNameFocusChanged();
}

ClipFolderColor FolderStripController::nextFolderColor() const
{
    // The qualifier is needed: inside the class the plain name means this method, which takes no
    // argument.
    return vorlen::nextFolderColor(m_services.preferences.categories().size());
}

void FolderStripController::beginFolderCreation()
{
    startCreatingFolder();
    focusFolderNameField();
}

void FolderStripController::startCreatingFolder()
{
    // A fresh id each time, so starting again while an editor is open still counts as a new
    // session.
    setDraft(FolderEditorDraft { QUuid::createUuid(), FolderEditorDraft::Mode::create(), QString(), nextFolderColor(), std::nullopt });
}

void FolderStripController::startEditingFolder(const ClipCategory& folder)
{
    setDraft(FolderEditorDraft { QUuid::createUuid(), FolderEditorDraft::Mode::edit(folder.id), folder.displayName,
        folder.colorName, folder.customColorHex });
}

void FolderStripController::focusFolderNameField()
{
    // Not kept: a later opening starts its own, and each only sets the flag.
    QPointer<FolderStripController> self(this);
    m_services.clock.schedule(folderNameFocusDelay, [self] {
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
    // Saving works on a copy, so the values stay put whatever the calls below do to the draft. The
    // editor closes last.
    const FolderEditorDraft draft = *m_folderEditorDraft;
    if (!draft.mode.isCreate()) {
        UserPreferences& preferences = m_services.preferences;
        const QString id = preferences.category(draft.mode.folderID).value_or(ClipCategory::fallback(draft.mode.folderID)).id;
        // The last argument is true exactly when the draft has no custom colour, matching how
        // applyFolderColor and applyCustomFolderColor pass it.
        preferences.updateCategory(id, draft.name, draft.color, draft.customColorHex, !draft.customColorHex);
        syncFoldersAndRefresh(id);
    } else {
        m_services.host.createFolder(draft.name, draft.color, draft.customColorHex);
    }
    closeFolderEditor();
}

void FolderStripController::setFolderEditorName(const QString& name)
{
    // An unchanged name ends here, so a field that writes back the text it was just given sets off
    // no further signal.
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
    // A leftover custom colour would outrank the chosen preset, and its swatch would not show as
    // selected.
    draft.customColorHex.reset();
    setDraft(draft);
}

bool FolderStripController::isFolderEditorColorSelected(ClipFolderColor color) const
{
    const ClipFolderColor current = m_folderEditorDraft ? m_folderEditorDraft->color : ClipFolderColor::blue;
    return current == color && !(m_folderEditorDraft && m_folderEditorDraft->customColorHex);
}

void FolderStripController::openFolderEditorColorPanel(ColorScheme scheme)
{
    // The starting colour is refined in steps: the accent with no draft, else the draft's preset,
    // else its custom colour if the text parses.
    QColor initial = SystemColors::color(SystemColor::accent, scheme);
    if (m_folderEditorDraft) {
        initial = folderColor(m_folderEditorDraft->color, scheme);
        if (m_folderEditorDraft->customColorHex) {
            if (const std::optional<QColor> custom = parseHexColor(*m_folderEditorDraft->customColorHex))
                initial = *custom;
        }
    }
    QPointer<FolderStripController> self(this);
    m_coordinator.showCustomColorPanel(initial, [self](const QColor& color) {
        if (self)
            self->applyFolderEditorPanelColor(color);
    });
}

void FolderStripController::applyFolderEditorPanelColor(const QColor& color)
{
    // The panel can still report a colour after the editor has closed; there is then no draft to
    // take it.
    if (!m_folderEditorDraft)
        return;
    FolderEditorDraft draft = *m_folderEditorDraft;
    draft.customColorHex = hexString(color);
    setDraft(draft);
}

// ---------------------------------------------------------------------------
// Delete confirmation

void FolderStripController::confirmFolderDeletion(const ClipCategory& folder)
{
    m_services.host.deleteFolder(folder);
    cancelFolderDeletion();
}

void FolderStripController::cancelFolderDeletion()
{
    if (!m_categoryPendingDeletion)
        return;
    m_categoryPendingDeletion.reset();
    emit pendingDeletionChanged();
}

// ---------------------------------------------------------------------------
// Reordering

QString FolderStripController::reorderSignature(const QString& sourceID, const QString& targetID,
    FolderDropPlacement placement)
{
    // For example, dragging A onto the left half of B gives A-B-before.
    return sourceID + QLatin1Char('-') + targetID + QLatin1Char('-') + placementName(placement);
}

bool FolderStripController::passesReorderThreshold(QPointF start, QPointF location)
{
    // Straight-line distance, with the threshold itself counting as a drag. A move of 4 by 6 is
    // about 7.2 and passes; 4 by 5 is about 6.4 and stays a tap.
    return std::hypot(location.x() - start.x(), location.y() - start.y()) >= reorderThreshold;
}

void FolderStripController::handleFolderReorderDrag(const ClipCategory& folder, QPointF start, QPointF location)
{
    if (isHistory(folder.id))
        return;
    // There is no separate start call: the first move past the caller's threshold begins the
    // reorder, and later ones continue it until endFolderReorder.
    if (!m_reorder.categoryID) {
        beginFolderReorder(folder.id, start);
        m_reorder.lastSignature.reset();
    }
    if (m_reorder.categoryID != folder.id)
        return; // another tab's drag owns the reorder
    m_reorder.dragLocation = location;
    updateFolderReorderTarget(folder.id, location);
    // Sent last, and on every move, so listeners find position, target and side already up to date
    // and the lifted copy can follow the pointer.
    emit folderReorderChanged();
}

void FolderStripController::beginFolderReorder(const QString& id, QPointF start)
{
    m_reorder.categoryID = id;
    const auto stored = m_tabFrames.constFind(id);
    // The frame is taken once and kept, since the stored frames shift as tabs change places. A tab
    // with no frame gets an 88 by 28 box centred on the start: (100, 20) gives left 56 and top 6.
    m_reorder.sourceFrame = stored != m_tabFrames.cend() ? *stored : QRectF(start.x() - 44, start.y() - 14, 88, 28);
}

void FolderStripController::updateFolderReorderTarget(const QString& sourceID, QPointF point)
{
    // The list is held here because applying a reorder changes the stored order while the
    // candidate still refers to an entry of this one.
    const QList<ClipCategory> folders = m_services.preferences.categories();
    for (const ClipCategory& candidate : folders) {
        if (isHistory(candidate.id) || candidate.id == sourceID)
            continue;
        const auto frame = m_tabFrames.constFind(candidate.id);
        if (frame == m_tabFrames.cend() || !frameContains(*frame, point))
            continue;
        // The exact middle counts as after. For a tab from 100 to 180, x = 139 means before and x
        // = 140 means after.
        const FolderDropPlacement placement
            = point.x() < frame->center().x() ? FolderDropPlacement::before : FolderDropPlacement::after;
        const QString signature = reorderSignature(sourceID, candidate.id, placement);
        // Drag moves arrive continuously; without this check each one over the same half of a tab
        // would move, sync and refresh again.
        if (signature == m_reorder.lastSignature)
            return;
        m_reorder.lastSignature = signature;
        applyFolderReorder(candidate, placement, sourceID);
        return;
    }
    // Over no tab: the indicator goes, the signature stays, so coming back to
    // the same side of the same tab moves nothing again.
    m_reorder.targetCategoryID.reset();
    m_reorder.dropPlacement.reset();
}

void FolderStripController::applyFolderReorder(const ClipCategory& target, FolderDropPlacement placement,
    const QString& sourceID)
{
    m_reorder.targetCategoryID = target.id;
    m_reorder.dropPlacement = placement;
    // The move is stored at once, during the drag. Releasing the tab has nothing left to commit,
    // and endFolderReorder does not put the old order back.
    m_services.preferences.moveCategory(sourceID, target.id, placement);
    syncFoldersAndRefresh(sourceID);
}

void FolderStripController::endFolderReorder()
{
    if (!m_reorder.categoryID && !m_reorder.targetCategoryID && !m_reorder.dropPlacement && !m_reorder.dragLocation
        && !m_reorder.sourceFrame && !m_reorder.lastSignature)
        return;
    // Clearing the signature too lets the next drag repeat the same move.
    m_reorder = Reorder {};
    emit folderReorderChanged();
}

std::optional<QRectF> FolderStripController::folderReorderIndicatorFrame() const
{
    if (!m_reorder.targetCategoryID || !m_reorder.dropPlacement)
        return std::nullopt;
    const auto frame = m_tabFrames.constFind(*m_reorder.targetCategoryID);
    if (frame == m_tabFrames.cend())
        return std::nullopt;
    const double width = 3;
    // Two units shorter than the tab at each end, but at least 18 high. A tab at left 100, top 10,
    // sized 80 by 28, with the drop after it, gives a bar at left 182.5, top 12, sized 3 by 24.
    const double height = std::max(frame->height() - 4, 18.0);
    const double centerX = *m_reorder.dropPlacement == FolderDropPlacement::after ? frame->right() + 4 : frame->left() - 4;
    return QRectF(centerX - width / 2, frame->center().y() - height / 2, width, height);
}

std::optional<QPointF> FolderStripController::draggedFolderTabPreviewCenter() const
{
    if (!m_reorder.categoryID || !m_reorder.sourceFrame || !m_reorder.dragLocation)
        return std::nullopt;
    const double half = m_reorder.sourceFrame->width() / 2;
    double lastEdge = m_reorder.sourceFrame->right();
    if (!m_tabFrames.isEmpty()) {
        // Starting below any real edge lets the first frame set the value; the source frame's own
        // edge serves only when no frames are stored.
        lastEdge = -std::numeric_limits<double>::infinity();
        for (const QRectF& frame : m_tabFrames)
            lastEdge = std::max(lastEdge, frame.right());
    }
    // Keeps the copy's left edge between the row's start and the last tab's right edge. With a
    // width of 80 and a last edge of 400, the centre stays within 40 to 440. The inner max stops
    // the upper limit falling below the lower one.
    const double x = std::min(std::max(m_reorder.dragLocation->x(), half), std::max(half, lastEdge + half));
    return QPointF(x, m_reorder.sourceFrame->center().y());
}

// ---------------------------------------------------------------------------
// Geometry

void FolderStripController::storeFolderTabFrames(const QHash<QString, QRectF>& frames)
{
    // Reporting the same frames again is silent, so a listener that lays the strip out anew does
    // not start an endless round.
    if (assignIfChanged(m_tabFrames, frames))
        emit stripGeometryChanged();
}

void FolderStripController::updateFolderScrollMetrics(const QRectF& paddedRowFrame)
{
    bool moved = false;
    // Compared with the last stored value, so small shifts add up instead of getting lost: from 0,
    // a report of 0.3 is ignored but a later 0.6 is stored.
    if (std::abs(paddedRowFrame.left() - m_scrollContentMinX) > 0.5) {
        m_scrollContentMinX = paddedRowFrame.left();
        moved = true;
    }
    if (std::abs(paddedRowFrame.width() - m_scrollContentWidth) > 0.5) {
        m_scrollContentWidth = paddedRowFrame.width();
        moved = true;
    }
    if (moved)
        emit stripGeometryChanged();
}

void FolderStripController::updateFolderViewportWidth(double width)
{
    // A width of zero or less is ignored and the last real width stays in use.
    if (width > 0 && std::abs(width - m_scrollViewportWidth) > 0.5) {
        m_scrollViewportWidth = width;
        emit stripGeometryChanged();
    }
}

bool FolderStripController::folderStripOverflowsTrailing() const
{
    // Uses the stored metrics, which can trail the strip by up to half a unit and are zero until
    // its first report.
    return FolderStripLayout::overflowsTrailing(m_scrollContentMinX, m_scrollContentWidth, m_scrollViewportWidth);
}

bool FolderStripController::folderStripFadesLeading() const
{
    return FolderStripLayout::fadesLeading(m_scrollContentMinX);
}

} // namespace vorlen
