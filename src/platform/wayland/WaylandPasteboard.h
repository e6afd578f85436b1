#pragma once

#include "platform/Pasteboard.h"

#include <functional>
#include <memory>

namespace vorlen {

class WaylandConnection;

// The clipboard (or the primary selection) of a Wayland seat through the
// compositor's clipboard-manager protocol (WaylandDataControl): every new
// selection is announced, whichever window has the focus, and this program
// can set one without a window of its own.
//
// Content is read through a pipe per type, each type once per change, with
// the same limits as on X11: a read gives up after a second without a byte,
// or when the reads of the copy have taken five seconds together (and the
// rest of that change is then skipped at once), and no type is read beyond
// the read limit. Offered MIME names are kept within OfferedTypes' bounds as
// they arrive. What this program wrote is answered from
// memory, and served to readers until another program takes the selection.
//
// The change count grows with every selection another program makes and
// with every write of ours. A selection that goes away because its owner
// quit is not a change: nothing new was copied.
class WaylandPasteboard final : public Pasteboard {
    Q_OBJECT
public:
    enum class Selection { clipboard, primary };

    // Makes a connection of the pasteboard's own to the compositor.
    using Connector = std::function<std::shared_ptr<WaylandConnection>()>;

    // Check isValid(): without the protocol every read finds nothing and
    // every write fails.
    WaylandPasteboard(std::shared_ptr<WaylandConnection> connection, Selection selection = Selection::clipboard,
        QObject* parent = nullptr);
    // Over a connection `connector` makes, made again (after a pause that
    // grows while it fails) whenever the compositor ends it: an owner that
    // floods the connection costs a moment of capture, not the run's.
    WaylandPasteboard(Connector connector, Selection selection = Selection::clipboard, QObject* parent = nullptr);
    ~WaylandPasteboard() override;

    bool isValid() const;
    // "ext" or "wlr": which clipboard-manager protocol is spoken.
    QString protocol() const;

    qint64 changeCount() const override;
    std::vector<std::shared_ptr<PasteboardItem>> items() override;
    void clearContents() override;
    bool writeItem(const std::vector<PasteboardEntry>& entries) override;
    bool lastReadTimedOut() const override;
    // An owner that did not answer in time is listened to for thirty seconds
    // more: its late answer, while its selection is still the current one,
    // announces the copy once again.
    bool changeIsLateAnswer() const override;
    void setMaximumReadBytes(qsizetype bytes) override;
    void releaseReadBytes() override;
    bool announcesChanges() const override;
    QString unavailableReason() const override;
    // Content is read on the reader's thread through pipes; the offers stay
    // with the connection's thread, which the reader asks.
    bool readsOffMainThread() const override;

    // How long a read waits for the next bytes (one second by default).
    void setReadTimeout(double seconds);
    // How long the reads of one copy may take together (five seconds by default).
    void setCopyReadTimeout(double seconds);

private:
    class Item;
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vorlen
