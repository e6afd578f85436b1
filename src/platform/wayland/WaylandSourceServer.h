#pragma once

#include "platform/Pasteboard.h"
#include "platform/wayland/WaylandDataControl.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vorlen {

class WaylandConnection;

// Answers the readers of this program's own selections on a thread of its
// own, so that a paste is served while the main thread is busy (a search, a
// showing, a round trip to XWayland): a pasting program gives up after a
// second or so and pastes nothing.
//
// The sources live on an event queue of their own, which this thread reads
// from the connection and dispatches; what they offer is fixed, and shared,
// when the selection is taken. Each reader's pipe is written without
// blocking, beside every other: a reader that stops reading holds only its
// own pipe, and is given up after ten seconds without taking a byte (or a
// minute in all).
class WaylandSourceServer final : public WaylandDataControl::SourceEvents {
public:
    using Source = WaylandDataControl::Source;
    using Entries = std::shared_ptr<const std::vector<PasteboardEntry>>;

    // Starts the thread. The connection must outlive the server, and every
    // source made on queue() must be destroyed before it. `cancelledServing`
    // hears, on the thread that dispatched it, that another selection
    // replaced a source (the number serve() gave).
    WaylandSourceServer(WaylandConnection& connection, std::function<void(quint64 serial)> cancelledServing);
    ~WaylandSourceServer() override;
    WaylandSourceServer(const WaylandSourceServer&) = delete;
    WaylandSourceServer& operator=(const WaylandSourceServer&) = delete;

    // The queue a served source is made on.
    wl_event_queue* queue() const;

    // From now on readers of `source` get `entries`; a number naming this
    // serving, which cancelled() gives back.
    quint64 serve(Source* source, Entries entries);
    // Readers of `source` are turned away from now on; call before
    // destroying it. Transfers already under way go on.
    void forget(Source* source);

    // A source made on queue() tells the server, on whichever thread dispatches it.
    void sendRequested(Source* source, const char* mimeType, int fd) override;
    void cancelled(Source* source) override;

    // True until the serving named `serial` was cancelled or forgotten.
    bool serves(quint64 serial) const;

    // Dispatches, on the calling thread, the source events already read: a
    // cancellation read before a new selection is then known before it.
    void dispatchPending();

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace vorlen
