#pragma once

#include <QString>

#include <memory>

struct wl_event_queue;
struct wl_proxy;

namespace vorlen {

class WaylandConnection;

// The clipboard-manager protocol of the compositor, as one device on the
// seat: ext_data_control_v1 where offered, else zwlr_data_control_v1. The
// two speak the same requests and events in the same order; only their
// names differ, so the rest of the program sees one. Offers and sources are
// the protocol's objects, handed out as plain proxies.
class WaylandDataControl {
public:
    using Offer = wl_proxy;
    using Source = wl_proxy;

    // What the compositor tells the device; called while the connection dispatches.
    class Events {
    public:
        virtual ~Events() = default;
        // A new offer; its MIME types follow (offerType), then the event
        // that says which selection it is.
        virtual void offerAdded(Offer* offer) = 0;
        virtual void offerType(Offer* offer, const char* mimeType) = 0;
        // The clipboard (or the primary selection) now holds `offer`, or
        // nothing when it is null.
        virtual void selection(Offer* offer) = 0;
        virtual void primarySelection(Offer* offer) = 0;
        // The device can no longer be used (its seat went).
        virtual void finished() = 0;
    };

    // What the compositor tells a source; called by the thread dispatching
    // the source's queue.
    class SourceEvents {
    public:
        virtual ~SourceEvents() = default;
        // A reader wants the content of `source` as `mimeType`, written into
        // `fd`, which the handler owns from here on.
        virtual void sendRequested(Source* source, const char* mimeType, int fd) = 0;
        // Another selection replaced `source`.
        virtual void cancelled(Source* source) = 0;
    };

    // A device on the connection's seat; none when the compositor offers
    // neither protocol or there is no seat.
    static std::unique_ptr<WaylandDataControl> open(WaylandConnection& connection, Events& events);
    // Which of the two protocols a connection would use, if any ("ext" or "wlr").
    static QString protocolOffered(const WaylandConnection& connection);

    virtual ~WaylandDataControl() = default;

    // True when the primary selection can be set (wlr from version 2, ext always).
    virtual bool setsPrimarySelection() const = 0;

    // A source telling `events` what happens to it, dispatched with `queue`
    // (by the thread that dispatches that), or with the connection's other
    // events when none. `events` must outlive the source's dispatching.
    virtual Source* createSource(SourceEvents& events, wl_event_queue* queue = nullptr) = 0;
    virtual void offer(Source* source, const QByteArray& mimeType) = 0;
    virtual void destroySource(Source* source) = 0;
    // Null clears the selection.
    virtual void setSelection(Source* source) = 0;
    virtual void setPrimarySelection(Source* source) = 0;

    // Asks the offer's owner to write its content as `mimeType` into `fd`.
    virtual void receive(Offer* offer, const QByteArray& mimeType, int fd) = 0;
    virtual void destroyOffer(Offer* offer) = 0;
};

} // namespace vorlen
