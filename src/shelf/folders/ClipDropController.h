#pragma once

#include "model/ClipCategory.h"
#include "model/FolderList.h"
#include "shelf/core/ShelfHosting.h"
#include "store/order/ClipItemList.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

class QMimeData;

namespace vorlen {

class FolderStripController;

// What a drop target proposes to the drag under it.
enum class ClipDropProposal { refuse, move, copy };

// Dragging clips on the shelf, without a display: the marker of a card drag
// started here, the folder tab it highlights, the insertion indicator beside
// a card, and what a drop on a card, on the rail's free space, on a folder
// tab or on the empty state does. It alone writes the marker and the
// highlights, and each announces its own changes.
//
// A drop acts only on the clip id its own data carries, under our clip-id
// type; drags without that type are refused everywhere. The marker of a drag
// started here lives exactly as long as the drag (until QDrag::exec returns),
// so it never lends an old clip to a later drop.
class ClipDropController final : public QObject {
    Q_OBJECT
public:
    // Half the card's 246-unit width: a drop at or right of it lands after the card.
    static constexpr double cardMiddleX = 123;

    ClipDropController(ShelfFolderServices services, FolderStripController& folders, QObject* parent = nullptr);

    // The type identifiers the targets register for, in order; only the
    // first (our clip id) is ever read.
    static QStringList acceptedDropTypeIdentifiers();
    // The clip id a drop carries: our type's data read as UTF-8 and parsed as
    // a UUID; none for anything else.
    static std::optional<QUuid> droppedClipID(const QMimeData& data);
    static bool carriesClipID(const QMimeData& data);
    static FolderDropPlacement placementForCardX(double x);
    // The drop action a proposal shows the drag source.
    static Qt::DropAction dropAction(ClipDropProposal proposal);

    // ---------------------------------------------------------------------------
    // The drag started on this shelf
    const std::optional<QUuid>& draggingClipID() const { return m_draggingClipID; }
    void beginClipDrag(const QUuid& clipID);
    // The drag has ended, dropped or not: called when QDrag::exec returns.
    void endClipDrag();
    bool isInternalClipDrag() const { return m_draggingClipID.has_value(); }

    // ---------------------------------------------------------------------------
    // Proposals while a drag hovers
    ClipDropProposal cardDropProposal(const QMimeData& data, const ClipCategory& folder) const;
    ClipDropProposal folderDropProposal(const QMimeData& data) const;
    ClipDropProposal railDropProposal(const QMimeData& data) const;

    // ---------------------------------------------------------------------------
    // Highlights
    // The folder a tab under a clip drag highlights.
    const std::optional<ClipCategory>& targetedCategory() const { return m_targetedCategory; }
    bool isDropTargeted(const ClipCategory& folder) const { return m_targetedCategory == folder; }
    void setFolderDropTargeted(const ClipCategory& folder, bool isTargeted);
    const std::optional<QUuid>& clipReorderTargetID() const { return m_clipReorderTargetID; }
    const std::optional<FolderDropPlacement>& clipReorderDropPlacement() const { return m_clipReorderDropPlacement; }
    void updateClipReorderTarget(const ClipItem& clip, FolderDropPlacement placement);
    void clearClipReorderTarget();
    // Which side of the clip's card shows the insertion bar, if any.
    std::optional<FolderDropPlacement> dropIndicator(const QUuid& clipID) const;

    // ---------------------------------------------------------------------------
    // Drops; each answers whether it was performed
    bool performClipReorderDrop(const QMimeData& data, const ClipCategory& folder, const ClipItemPtr& target,
        FolderDropPlacement placement);
    // `displayed`: the clips the rail shows now.
    bool performRailDrop(const QMimeData& data, const ClipItemList& displayed);
    bool moveDroppedClipToFolder(const QMimeData& data, const ClipCategory& folder);
    bool performEmptyStateDrop(const QMimeData& data);

    bool hasSearchText() const;

signals:
    void draggingClipIDChanged();
    void targetedCategoryChanged();
    // The card and side of the insertion indicator.
    void clipReorderTargetChanged();

private:
    ClipItemPtr clipInStore(const QUuid& id) const;
    bool isSearching() const;
    void setTargetedCategory(std::optional<ClipCategory> folder);
    void moveDroppedClip(const ClipItemPtr& clip, const ClipCategory& folder, const ClipItemPtr& target,
        FolderDropPlacement placement);

    ShelfFolderServices m_services;
    // A tab being reordered takes no clip drops.
    FolderStripController& m_folders;
    std::optional<QUuid> m_draggingClipID;
    std::optional<ClipCategory> m_targetedCategory;
    std::optional<QUuid> m_clipReorderTargetID;
    std::optional<FolderDropPlacement> m_clipReorderDropPlacement;
};

} // namespace vorlen
