#pragma once

#include "model/ClipCategory.h"
#include "previews/ClipPreviewState.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

namespace vorlen {

class ClipItem;
struct ClipCardPresentation;

// Everything a card shows, without its actions: the rail redraws a card only
// when these differ. Clip and pictures compare by identity, the presentation
// by its identity alone; `clipRevision` catches edits of the clip object
// itself (a rename or a move leaves the object and the presentation as they were).
struct CardInputs {
    std::shared_ptr<ClipItem> clip;
    // The clip's revision when these inputs were built.
    quint64 clipRevision = 0;
    bool isSelected = false;
    // Null: no thumbnail yet.
    QImage thumbnail;
    ClipPreviewState previewState {};
    std::optional<QUrl> fileURL;
    QImage sourceIconImage;
    bool isDragging = false;
    QList<ClipCategory> categories;
    std::optional<QString> contextSubtitle;
    // The clip came from another computer and its content has not arrived.
    bool isAwaitingContent = false;
    std::shared_ptr<const ClipCardPresentation> presentation;
    std::optional<QString> fullTextPreview;
    bool allowsTitleEditing = false;
    bool isTitleEditing = false;
    bool areIntelligenceActionsEnabled = false;
    bool isGeneratingIntelligence = false;
    // The preview and AI-result state when the card value was built.
    bool isPreviewingAtBuild = false;
    std::optional<QUuid> intelligenceResultIDAtBuild;

    // Inputs for `clip` at its current revision; the rest as above.
    static CardInputs forClip(std::shared_ptr<ClipItem> clip);

    friend bool operator==(const CardInputs& a, const CardInputs& b);
};

} // namespace vorlen
