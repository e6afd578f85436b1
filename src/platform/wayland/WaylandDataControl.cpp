/*
 * Drives a compositor's clipboard-manager protocol through one template, which takes the
 * protocol's names from a traits struct, so the two variants share all their logic. Opening tries
 * ext first and then wlr, binds the manager, makes a device on the seat and hands back the object
 * that owns both. From then on device events pass to the caller's Events as plain proxies, and
 * calls on plain proxies are cast back to the protocol's own types. Sources report to a separate
 * handler, which may sit on another event queue. Offers and sources belong to the caller: nothing
 * here destroys them unasked.
 */
#include "platform/wayland/WaylandDataControl.h"

#include "platform/wayland/WaylandConnection.h"

#include "wayland/ext-data-control-v1-client-protocol.h"
#include "wayland/wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <unistd.h>

namespace vorlen {

namespace {

// The names of one protocol's objects and requests.
struct ExtProtocol {
    using Manager = ext_data_control_manager_v1;
    using Device = ext_data_control_device_v1;
    using Source = ext_data_control_source_v1;
    using Offer = ext_data_control_offer_v1;
    using DeviceListener = ext_data_control_device_v1_listener;
    using SourceListener = ext_data_control_source_v1_listener;
    using OfferListener = ext_data_control_offer_v1_listener;
    static constexpr const wl_interface* managerInterface = &ext_data_control_manager_v1_interface;
    // The highest version to bind; the compositor's own, if lower, wins.
    static constexpr std::uint32_t version = 1;
    static constexpr std::uint32_t primarySelectionSince = 1;
    static Device* getDevice(Manager* m, wl_seat* seat) { return ext_data_control_manager_v1_get_data_device(m, seat); }
    static Source* createSource(Manager* m) { return ext_data_control_manager_v1_create_data_source(m); }
    static void destroyManager(Manager* m) { ext_data_control_manager_v1_destroy(m); }
    static void setSelection(Device* d, Source* s) { ext_data_control_device_v1_set_selection(d, s); }
    static void setPrimarySelection(Device* d, Source* s) { ext_data_control_device_v1_set_primary_selection(d, s); }
    static void destroyDevice(Device* d) { ext_data_control_device_v1_destroy(d); }
    static void offer(Source* s, const char* type) { ext_data_control_source_v1_offer(s, type); }
    static void destroySource(Source* s) { ext_data_control_source_v1_destroy(s); }
    static void receive(Offer* o, const char* type, int fd) { ext_data_control_offer_v1_receive(o, type, fd); }
    static void destroyOffer(Offer* o) { ext_data_control_offer_v1_destroy(o); }
    // The three listen overloads differ in their first argument, so the template calls one name
    // for devices, sources and offers.
    static void listen(Device* d, const DeviceListener* l, void* data) { ext_data_control_device_v1_add_listener(d, l, data); }
    static void listen(Source* s, const SourceListener* l, void* data) { ext_data_control_source_v1_add_listener(s, l, data); }
    static void listen(Offer* o, const OfferListener* l, void* data) { ext_data_control_offer_v1_add_listener(o, l, data); }
};

// Has to mirror ExtProtocol member for member, since the template reaches both through the same
// names.
struct WlrProtocol {
    using Manager = zwlr_data_control_manager_v1;
    using Device = zwlr_data_control_device_v1;
    using Source = zwlr_data_control_source_v1;
    using Offer = zwlr_data_control_offer_v1;
    using DeviceListener = zwlr_data_control_device_v1_listener;
    using SourceListener = zwlr_data_control_source_v1_listener;
    using OfferListener = zwlr_data_control_offer_v1_listener;
    static constexpr const wl_interface* managerInterface = &zwlr_data_control_manager_v1_interface;
    static constexpr std::uint32_t version = 2;
    // Setting the primary selection came with version 2, so a compositor offering version 1 gives
    // a device without it.
    static constexpr std::uint32_t primarySelectionSince = 2;
    static Device* getDevice(Manager* m, wl_seat* seat) { return zwlr_data_control_manager_v1_get_data_device(m, seat); }
    static Source* createSource(Manager* m) { return zwlr_data_control_manager_v1_create_data_source(m); }
    static void destroyManager(Manager* m) { zwlr_data_control_manager_v1_destroy(m); }
    static void setSelection(Device* d, Source* s) { zwlr_data_control_device_v1_set_selection(d, s); }
    static void setPrimarySelection(Device* d, Source* s) { zwlr_data_control_device_v1_set_primary_selection(d, s); }
    static void destroyDevice(Device* d) { zwlr_data_control_device_v1_destroy(d); }
    static void offer(Source* s, const char* type) { zwlr_data_control_source_v1_offer(s, type); }
    static void destroySource(Source* s) { zwlr_data_control_source_v1_destroy(s); }
    static void receive(Offer* o, const char* type, int fd) { zwlr_data_control_offer_v1_receive(o, type, fd); }
    static void destroyOffer(Offer* o) { zwlr_data_control_offer_v1_destroy(o); }
    static void listen(Device* d, const DeviceListener* l, void* data) { zwlr_data_control_device_v1_add_listener(d, l, data); }
    static void listen(Source* s, const SourceListener* l, void* data) { zwlr_data_control_source_v1_add_listener(s, l, data); }
    static void listen(Offer* o, const OfferListener* l, void* data) { zwlr_data_control_offer_v1_add_listener(o, l, data); }
};

// Takes over the manager it is given and borrows the events, which must outlive it. The proxies
// live on the connection's display, so it has to be destroyed before that is disconnected.
template <class P>
class DataControlOf final : public WaylandDataControl {
public:
    DataControlOf(typename P::Manager* manager, std::uint32_t version, wl_seat* seat, Events& events)
        : m_manager(manager)
        , m_version(version)
        , m_events(events)
    {
        // The listener tables below are static because libwayland keeps the pointer, not a copy.
        // One table serves every object of its kind; the data pointer tells them apart.
        m_device = P::getDevice(m_manager, seat);
        static const typename P::DeviceListener deviceListener {
            .data_offer = [](void* data, typename P::Device*, typename P::Offer* offer) {
                auto* self = static_cast<DataControlOf*>(data);
                static const typename P::OfferListener offerListener {
                    .offer = [](void* data, typename P::Offer* offer, const char* type) {
                        static_cast<DataControlOf*>(data)->m_events.offerType(proxy(offer), type);
                    },
                };
                // Must happen inside this handler: the MIME types are the next events for the
                // offer, and without a listener they would be dropped. Listening comes before
                // offerAdded, which in turn runs before the first offerType.
                P::listen(offer, &offerListener, self);
                self->m_events.offerAdded(proxy(offer));
            },
            .selection = [](void* data, typename P::Device*, typename P::Offer* offer) {
                // Null passes through the cast as null, which is how an emptied clipboard reaches
                // the handler. The offer replaced is not destroyed here; the receiver does that
                // with destroyOffer.
                static_cast<DataControlOf*>(data)->m_events.selection(proxy(offer));
            },
            .finished = [](void* data, typename P::Device*) { static_cast<DataControlOf*>(data)->m_events.finished(); },
            .primary_selection = [](void* data, typename P::Device*, typename P::Offer* offer) {
                static_cast<DataControlOf*>(data)->m_events.primarySelection(proxy(offer));
            },
        };
        P::listen(m_device, &deviceListener, this);
    }

    ~DataControlOf() override
    {
        P::destroyDevice(m_device);
        P::destroyManager(m_manager);
    }

    // Compares the version bound, not the one offered: wlr bound at 1 gives 1 >= 2, false; ext
    // bound at 1 gives 1 >= 1, true.
    bool setsPrimarySelection() const override { return m_version >= P::primarySelectionSince; }

    Source* createSource(SourceEvents& events, wl_event_queue* queue) override
    {
        typename P::Source* source = nullptr;
        if (queue) {
            // Made through a wrapper on that queue, the source is born there:
            // no event of it can reach the connection's queue first.
            auto* onQueue = static_cast<typename P::Manager*>(wl_proxy_create_wrapper(m_manager));
            // Changes the queue of the wrapper alone; the manager and its device stay on the
            // connection's queue.
            wl_proxy_set_queue(proxy(onQueue), queue);
            source = P::createSource(onQueue);
            wl_proxy_wrapper_destroy(onQueue);
        } else {
            source = P::createSource(m_manager);
        }
        static const typename P::SourceListener sourceListener {
            .send = [](void* data, typename P::Source* source, const char* type, int fd) {
                static_cast<SourceEvents*>(data)->sendRequested(proxy(source), type, fd);
            },
            .cancelled = [](void* data, typename P::Source* source) {
                static_cast<SourceEvents*>(data)->cancelled(proxy(source));
            },
        };
        // The data pointer is the source's handler, not this object, so a thread dispatching the
        // source's queue touches no state of the device.
        P::listen(source, &sourceListener, &events);
        return proxy(source);
    }
    void offer(Source* source, const QByteArray& mimeType) override { P::offer(typed<typename P::Source>(source), mimeType.constData()); }
    void destroySource(Source* source) override { P::destroySource(typed<typename P::Source>(source)); }
    void setSelection(Source* source) override { P::setSelection(m_device, typed<typename P::Source>(source)); }
    void setPrimarySelection(Source* source) override
    {
        // A request newer than the bound version is a protocol error, which ends the whole
        // connection, so the call is dropped instead.
        if (setsPrimarySelection())
            P::setPrimarySelection(m_device, typed<typename P::Source>(source));
    }
    void receive(Offer* offer, const QByteArray& mimeType, int fd) override
    {
        // libwayland sends a duplicate of the descriptor. The caller still has to close its own,
        // or a pipe's reader never sees the end. The request waits in the buffer until the
        // connection is flushed.
        P::receive(typed<typename P::Offer>(offer), mimeType.constData(), fd);
    }
    void destroyOffer(Offer* offer) override { P::destroyOffer(typed<typename P::Offer>(offer)); }

private:
    // Generated protocol types are opaque names for wl_proxy, so the cast keeps the address, and
    // null stays null.
    template <class T>
    static wl_proxy* proxy(T* object) { return reinterpret_cast<wl_proxy*>(object); }
    // Nothing checks the kind: passing an offer where a source is expected compiles, as both are
    // wl_proxy to callers.
    template <class T>
    static T* typed(wl_proxy* object) { return reinterpret_cast<T*>(object); }

    typename P::Manager* m_manager;
    typename P::Device* m_device = nullptr;
    std::uint32_t m_version;
    Events& m_events;
};

template <class P>
std::unique_ptr<WaylandDataControl> openWith(WaylandConnection& connection, WaylandDataControl::Events& events)
{
    std::uint32_t version = 0;
    // Binds at the lower of the two versions: wlr offered at 1 gives min(1, 2) = 1. When the
    // interface is not offered, version stays 0 and is not used.
    auto* manager = connection.bind<typename P::Manager>(*P::managerInterface, P::version, &version);
    if (!manager)
        return nullptr;
    return std::make_unique<DataControlOf<P>>(manager, version, connection.seat(), events);
}

} // namespace

// Reads only the list of globals and binds nothing. The order must match open(), which also needs
// a seat, so a name here does not promise a device.
QString WaylandDataControl::protocolOffered(const WaylandConnection& connection)
{
    if (connection.offers(ExtProtocol::managerInterface->name))
        return QStringLiteral("ext");
    if (connection.offers(WlrProtocol::managerInterface->name))
        return QStringLiteral("wlr");
    return {};
}

std::unique_ptr<WaylandDataControl> WaylandDataControl::open(WaylandConnection& connection, Events& events)
{
    // Checked before binding, because the device request needs a seat and a manager bound without
    // one would have no owner to destroy it.
    if (!connection.seat())
        return nullptr;
    // The staged protocol is the one compositors keep; the wlroots one is
    // where most of them still are.
    if (auto ext = openWith<ExtProtocol>(connection, events))
        return ext;
    return openWith<WlrProtocol>(connection, events);
}

} // namespace vorlen
