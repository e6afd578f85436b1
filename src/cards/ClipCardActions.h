#pragma once

#include "ai/IntelligenceAction.h"
#include "ai/IntelligenceResult.h"
#include "capture/ClipDragPayload.h"
#include "model/ClipCategory.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace vorlen {

class ClipItem;
class MapTileSource;
class Pasteboard;

// A value the card shares with its owner: it reads the owner's current value
// and asks the owner to change it.
template <class T>
struct CardBinding {
    std::function<T()> get;
    std::function<void(T)> set;

    T value() const { return get ? get() : T {}; }
    void assign(T value) const
    {
        if (set)
            set(std::move(value));
    }
};

// Everything a card can ask its owner to do. The card never calls the store
// or the application state; it calls these, and any may be left empty.
struct ClipCardActions {
    std::function<ClipDragPayload()> dragPayload;
    std::function<void()> dragStarted;
    // The drag has ended, dropped anywhere or cancelled.
    std::function<void()> dragEnded;
    std::function<void(bool)> hoverChanged;
    std::function<void(bool)> titleEditingChanged;
    std::function<void(const QString&)> renameTitle;
    std::function<void()> restore;
    // Offered by the owner; no control of the card calls it.
    std::function<void()> toggleFavorite;
    std::function<void(const ClipCategory&)> moveToCategory;
    std::function<QList<IntelligenceAction>()> intelligenceActions;
    std::function<void(IntelligenceAction)> performIntelligenceAction;
    // Stops the action running on this clip.
    std::function<void()> cancelIntelligenceAction;
    // Offered by the owner; the result popover copies by itself.
    std::function<void(const IntelligenceResult&)> copyIntelligenceResult;
    std::function<void()> dismissIntelligenceResult;
    std::function<void()> deleteClip;

    // The clip whose preview popover is open, shared by every card.
    CardBinding<std::optional<QUuid>> previewingClipID;
    CardBinding<std::optional<IntelligenceResult>> intelligenceResult;
    CardBinding<bool> isEditingIntelligenceResult;
};

// What the card's popovers use of the program's services; each may be none
// (the result popover then copies nothing, the map draws its placeholder).
struct ClipCardServices {
    Pasteboard* pasteboard = nullptr;
    MapTileSource* mapTiles = nullptr;
    // Every file of a clip that holds several; empty: the preview names the first alone.
    std::function<QList<QUrl>(const ClipItem&)> fileURLs;
};

} // namespace vorlen
