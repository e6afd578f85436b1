#pragma once

#include "shelf/core/ShelfDisplayedList.h"
#include "shelf/core/ShelfHosting.h"
#include "store/order/ClipItemList.h"

namespace vorlen {

class FolderStripController;
class RailController;
class ShelfCardWiring;
class ShelfSearchController;
class SyncDetailsShowing;

// The rail's list as the keyboard steers it: besides what every part reads,
// the store's clips for the folder and search, replacing the shown list
// outright (a folder switch), and pasting or deleting the selected clip.
class ShelfSteeredList : public ShelfDisplayedList {
public:
    // The store's search for the selected folder, text and tokens.
    virtual ClipItemList visibleClips() = 0;
    virtual void setDisplayedClips(ClipItemList clips) = 0;
    // The selected clip when it is on the rail; null otherwise.
    virtual ClipItemPtr selectedLiveClip() const = 0;
    virtual void restoreSelectedClip() = 0;
    virtual void deleteSelectedClip() = 0;
    // Suspends auto-positioning for the keyboard window after each move.
    virtual void beginRailKeyboardNavigation() = 0;

protected:
    ~ShelfSteeredList() = default;
};

// What a showing's controllers (the keys, the header) are handed instead of
// the shelf itself: its services, its list and the parts that keep the rest.
// Every part lives as long as the shelf, which outlives its showings.
struct ShelfParts {
    const ShelfServices& services;
    ShelfSteeredList& list;
    RailController& rail;
    ShelfCardWiring& cards;
    FolderStripController& folders;
    ShelfSearchController& search;
    SyncDetailsShowing& syncDetails;
};

} // namespace vorlen
