#pragma once

#include "model/ClipKind.h"
#include "panels/PasteHelperPanelControlling.h"
#include "store/order/ClipItemList.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace vorlen {

class ClipItem;

// The two lines of a clip row.
struct PasteHelperRowTexts {
    QString title;
    QString detail;

    friend bool operator==(const PasteHelperRowTexts&, const PasteHelperRowTexts&) = default;
};

// What the popover does to the rest of the program, supplied by its owner.
struct PasteHelperPopoverActions {
    std::function<void(ClipItemPtr)> paste;
    std::function<void()> viewMore;
    std::function<void()> dismiss;
};

// The paste helper's state and decisions, without a display: one selection
// over the clip rows and the last "View More" row, the keys, choosing, and
// the texts the rows show.
class PasteHelperPopoverController final {
public:
    PasteHelperPopoverController(ClipItemList clips, PasteHelperPopoverLayout layout, PasteHelperPopoverActions actions);

    const ClipItemList& clips() const { return m_clips; }
    const PasteHelperPopoverLayout& layout() const { return m_layout; }
    // 0 to the clip count - 1 select a clip; the clip count selects "View More".
    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index) { m_selectedIndex = index; }
    bool isViewMoreSelected() const { return m_selectedIndex == m_clips.size(); }

    // A new list; the selection is clamped when its clips differ.
    void setClips(ClipItemList clips);
    void clampSelection();

    // True when the key was handled. Keys with Ctrl, Alt or Super are not
    // the popover's; Shift and the keypad do not count.
    bool handleKeyDown(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat);
    // Return on the selection: paste its clip, or open the shelf.
    void confirmSelection();
    // A click on a clip row: the helper closes before the paste starts.
    void chooseClip(const ClipItemPtr& clip);
    void chooseViewMore();
    void close();

    QString recentCountText() const;
    static QString titleText(const ClipItem& clip);
    static QString detailText(const ClipItem& clip);
    // A row's title and detail, each on one line. A copy of files reads as
    // its card does ("notes.txt and 2 more", "3 files"), not as capture
    // stored it (the first name, the folder's whole path); `fileURL` is the
    // file the thumbnail service found for the clip, when it has.
    static PasteHelperRowTexts rowTexts(const ClipItem& clip, const std::optional<QUrl>& fileURL = std::nullopt);
    // The file a copy of files is read by: the one the thumbnail service
    // found, else (until it has read the file) the first file as capture
    // named it, by its name and folder.
    static std::optional<QUrl> rowFileURL(const ClipItem& clip, const std::optional<QUrl>& fileURL);
    static QString badgeWord(ClipKind kind);
    // The symbol a row shows while its clip has no thumbnail.
    static QString symbolName(ClipKind kind);

private:
    ClipItemList m_clips;
    PasteHelperPopoverLayout m_layout;
    PasteHelperPopoverActions m_actions;
    int m_selectedIndex = 0;
};

} // namespace vorlen
