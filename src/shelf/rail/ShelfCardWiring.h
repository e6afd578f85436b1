#pragma once

#include "ai/IntelligenceResult.h"
#include "cards/CardInputs.h"
#include "cards/CardInputsBuilder.h"
#include "cards/ClipCardActions.h"
#include "shelf/core/ShelfHosting.h"
#include "shelf/rail/ClipPointerTracker.h"
#include "store/order/ClipItemList.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

namespace vorlen {

class ClipDropController;
class ClipItem;
class ShelfDisplayedList;

// What every card on the rail is given, for the whole run: its inputs (the
// clip, its thumbnail and presentation, selection, drag, preview, title
// editing and AI state) and its actions (paste, drag, rename, move, delete,
// preview, the AI actions), and the card state the shelf keeps for it: the
// open preview and its full text, the title being edited, the AI answer being
// edited, the hovered card and the presentations already built.
class ShelfCardWiring final : public QObject {
    Q_OBJECT
public:
    ShelfCardWiring(ShelfServices services, ClipDropController& drops, ShelfDisplayedList& displayed);
    ~ShelfCardWiring() override;

    CardInputs cardInputs(const ClipItemPtr& clip);
    ClipCardActions cardActions(const ClipItemPtr& clip);
    // What the cards' popovers use (the pasteboard, the map tiles).
    ClipCardServices cardServices() const;
    ClipCardPresentationCache& presentationCache() { return m_inputs.presentationCache(); }
    ClipPointerTracker& pointerTracker() { return m_pointerTracker; }

    void updateCardHover(const ClipItemPtr& clip, bool isHovering);
    void updateTitleEditing(const ClipItemPtr& clip, bool isEditing);
    void copyTextToPasteboard(const IntelligenceResult& result);
    void dismissIntelligenceResult();
    // The AI answer when it is this clip's.
    std::optional<IntelligenceResult> cardIntelligenceResult(const QUuid& clipID) const;
    void setCardIntelligenceResult(const QUuid& clipID, std::optional<IntelligenceResult> result);
    std::optional<QString> fullTextPreview(const ClipItem& clip);
    std::optional<QString> fullPreviewText(const ClipItem& clip);
    QString contextFolderName(const ClipItem& clip) const;

    const std::optional<QUuid>& previewingClipID() const { return m_previewingClipID; }
    void setPreviewingClipID(std::optional<QUuid> id);
    // Reads the full text of the previewed clip again (the list changed).
    void refreshFullTextPreview();
    const std::optional<std::pair<QUuid, std::optional<QString>>>& fullTextPreviewCache() const
    {
        return m_fullTextPreviewCache;
    }
    const std::optional<QUuid>& editingClipTitleID() const { return m_editingClipTitleID; }
    bool isEditingIntelligenceResult() const { return m_isEditingIntelligenceResult; }
    void setEditingIntelligenceResult(bool editing);

signals:
    // What the cards show may have changed (selection, thumbnails, AI state,
    // preview, title editing, drags, folders): views re-read their inputs.
    void cardsChanged();
    // What one card shows may have changed (its clip, its thumbnail).
    void cardChanged(const QUuid& id);
    void previewingClipIDChanged();
    void editingIntelligenceResultChanged();

private:
    ShelfServices m_services;
    ClipDropController& m_drops;
    ShelfDisplayedList& m_displayed;
    std::optional<QUuid> m_previewingClipID;
    std::optional<std::pair<QUuid, std::optional<QString>>> m_fullTextPreviewCache;
    std::optional<QUuid> m_editingClipTitleID;
    bool m_isEditingIntelligenceResult = false;
    CardInputsBuilder m_inputs;
    ClipPointerTracker m_pointerTracker;
};

} // namespace vorlen
