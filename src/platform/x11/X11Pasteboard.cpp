#include "platform/x11/X11Pasteboard.h"

#include "platform/Log.h"
#include "platform/PasteboardTypes.h"
#include "platform/x11/XcbDisplay.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

namespace vorlen {

namespace {

// Of the targets an owner lists, this many unknown names are looked up; the
// names capture reads are known ahead wherever they stand.
constexpr size_t maximumTargetsLookedUp = 1024;
constexpr qsizetype maximumX11NameLength = 1024;

// Targets that describe the selection protocol rather than the content.
const QStringList& protocolTargets()
{
    static const QStringList targets {
        QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"), QStringLiteral("TIMESTAMP"),
        QStringLiteral("SAVE_TARGETS"), QStringLiteral("DELETE"), QStringLiteral("INSERT_SELECTION"),
        QStringLiteral("INSERT_PROPERTY"),
    };
    return targets;
}

} // namespace

struct X11Pasteboard::Impl {
    X11Pasteboard* q = nullptr;
    // The selection this pasteboard is: CLIPBOARD, or PRIMARY for the terminals that paste from it.
    QByteArray selectionName = QByteArrayLiteral("CLIPBOARD");
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = XCB_NONE;
    xcb_window_t root = XCB_NONE;
    uint8_t xfixesFirstEvent = 0;
    bool hasXfixes = false;
    std::unique_ptr<QSocketNotifier> notifier;
    QMetaObject::Connection aboutToBlock;

    QHash<QByteArray, xcb_atom_t> atomsByName;
    QHash<xcb_atom_t, QString> namesByAtom;

    // Read by the reader thread as well.
    std::atomic<qint64> changeCount = 0;
    int readTimeoutMs = 1000;
    int copyReadTimeoutMs = LazyPasteboardItem::defaultCopyReadMilliseconds;
    // How long an owner that did not answer in time may still answer.
    static constexpr int lateAnswerMs = 30000;
    qsizetype incrementalThreshold = 0; // 0: derived from the server's request size
    // No target's bytes grow beyond this, whatever an owner sends.
    qsizetype maximumReadBytes = qsizetype(256) * 1024 * 1024;

    // What we offer while we own the selection.
    std::atomic<bool> owning = false;
    xcb_timestamp_t ownedSince = XCB_CURRENT_TIME;
    // When we last emptied the clipboard ourselves (that change is already counted).
    xcb_timestamp_t clearedAt = XCB_CURRENT_TIME;
    std::vector<PasteboardEntry> owned;

    // Answers sent in increments: the requestor deletes the property to ask for the next piece.
    struct Outgoing {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        QByteArray data;
        qsizetype offset = 0;
        QDeadlineTimer expires;
    };
    std::vector<Outgoing> outgoing;

    // The item of the current change, and whether reading it ran into a silent owner.
    std::shared_ptr<Item> currentItem;
    qint64 currentItemChange = -1;
    bool ownerStalled = false;
    quint32 nextProperty = 0;
    bool lastReadTimedOut = false;

    // A request the owner did not answer in time. A busy owner answers
    // seconds later with the copy it still holds: the change is then
    // announced again and read with fresh requests, which it now answers.
    // Until the watch ends, its property is used for no other request, so
    // that the late answer never lands in a later request's.
    struct Unanswered {
        // Our window (or the reader's) that the answer is written to.
        xcb_window_t requestor;
        xcb_atom_t property;
        qint64 change;
        // Not for a change that is itself such a second reading: an owner
        // that stalls again is given up.
        bool mayReadAgain;
        QDeadlineTimer expires;
        bool answered = false;
    };
    std::vector<Unanswered> unanswered;
    // The change announced because a stalled owner answered late.
    qint64 readAgainChange = -1;

    // Reading off the main thread: a connection and a window of the reader
    // thread's own (`reader`, made there at its first read), so that waiting
    // for an owner holds nothing here. The main connection watches the
    // reader's window too, for the late answers of owners it gave up on.
    // A reader's `main` is the pasteboard's own Impl.
    std::unique_ptr<Impl> reader;
    Impl* main = nullptr;
    std::shared_ptr<Item> readerItem;
    std::mutex itemLock;
    qint64 readerItemChange = -1;
    std::atomic<xcb_window_t> readerWindow = XCB_NONE;
    std::atomic<int> readersInside = 0;
    std::atomic<bool> closing = false;
    // Our own content as a reader elsewhere sees it.
    std::mutex ownedLock;
    std::vector<PasteboardEntry> ownedCopy;

    bool onOwnThread() const { return QThread::currentThread() == q->thread(); }

    void setOwned(std::vector<PasteboardEntry> entries)
    {
        owned = std::move(entries);
        const std::lock_guard<std::mutex> locked(ownedLock);
        ownedCopy = owned;
    }
    std::vector<PasteboardEntry> ownedEntries()
    {
        const std::lock_guard<std::mutex> locked(ownedLock);
        return ownedCopy;
    }

    // The reader of the calling thread, made at its first use.
    Impl* readerHere()
    {
        if (!reader) {
            auto made = std::make_unique<Impl>();
            made->q = q;
            made->main = this;
            made->selectionName = selectionName;
            made->readTimeoutMs = readTimeoutMs;
            made->incrementalThreshold = incrementalThreshold;
            made->openReader();
            if (!made->valid())
                return nullptr;
            const uint32_t mask[] = { XCB_EVENT_MASK_PROPERTY_CHANGE };
            xcb_change_window_attributes(connection, made->window, XCB_CW_EVENT_MASK, mask);
            xcb_flush(connection);
            readerWindow = made->window;
            reader = std::move(made);
        }
        reader->maximumReadBytes = maximumReadBytes;
        return reader.get();
    }

    void openReader()
    {
        const auto opened = openXcbDisplay();
        if (!opened)
            return;
        connection = opened->connection;
        root = opened->root;
        window = xcb_generate_id(connection);
        const uint32_t values[] = { 1, XCB_EVENT_MASK_PROPERTY_CHANGE };
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, -10, -10, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        for (const char* name : { "TARGETS", "INCR", "ATOM", "UTF8_STRING" })
            atom(QByteArray(name));
        internCaptureTargets();
        xcb_flush(connection);
    }

    // The targets capture reads, named ahead: an owner that lists thousands
    // has those found among them without a look-up each.
    void internCaptureTargets()
    {
        using namespace PasteboardType;
        for (const QLatin1String type : { fileURL, url, png, tiff, pdf, svg, html, rtf, string, utf16PlainText, plainText, color,
                 jpeg, webp, gif, bmp, internalWriteMarker }) {
            for (const QString& target : targetsForType(type))
                atom(target);
        }
        atom(QString(passwordManagerHint));
        atom(QString(remoteClipboard));
    }

    bool valid() const { return connection && !xcb_connection_has_error(connection); }

    xcb_atom_t atom(const QByteArray& name)
    {
        if (auto found = atomsByName.constFind(name); found != atomsByName.constEnd())
            return *found;
        if (!valid())
            return XCB_NONE;
        auto cookie = xcb_intern_atom(connection, false, name.size(), name.constData());
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
        if (!reply)
            return XCB_NONE;
        atomsByName.insert(name, reply->atom);
        namesByAtom.insert(reply->atom, QString::fromLatin1(name));
        return reply->atom;
    }
    xcb_atom_t atom(const QString& name) { return atom(name.toLatin1()); }

    // Names of many atoms with one round trip's worth of waiting.
    QStringList atomNames(const std::vector<xcb_atom_t>& atoms)
    {
        std::vector<std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>> pending;
        for (xcb_atom_t a : atoms) {
            if (a != XCB_NONE && !namesByAtom.contains(a))
                pending.emplace_back(a, xcb_get_atom_name(connection, a));
        }
        for (const auto& [a, cookie] : pending) {
            XcbReply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(connection, cookie, nullptr));
            if (!reply)
                continue;
            const QByteArray name(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
            namesByAtom.insert(a, QString::fromLatin1(name));
            atomsByName.insert(name, a);
        }
        QStringList names;
        for (xcb_atom_t a : atoms) {
            if (auto found = namesByAtom.constFind(a); found != namesByAtom.constEnd() && !names.contains(*found))
                names.append(*found);
        }
        return names;
    }

    qsizetype chunkSize() const
    {
        if (incrementalThreshold > 0)
            return incrementalThreshold;
        const qsizetype maximum = qsizetype(xcb_get_maximum_request_length(connection)) * 4 - 1024;
        return std::clamp<qsizetype>(maximum, 4096, 1 << 20);
    }

    void open()
    {
        const auto opened = openXcbDisplay();
        if (!opened) {
            qCWarning(lcPlatform) << "X11 clipboard: cannot connect to the display";
            return;
        }
        connection = opened->connection;
        root = opened->root;

        window = xcb_generate_id(connection);
        const uint32_t values[] = { 1, XCB_EVENT_MASK_PROPERTY_CHANGE };
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, -10, -10, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
            XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        const QByteArray title = "Vorlen clipboard";
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
            title.size(), title.constData());

        const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
        if (xfixes && xfixes->present) {
            XcbReply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
                connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));
            if (version && version->major_version >= 1) {
                hasXfixes = true;
                xfixesFirstEvent = xfixes->first_event;
                xcb_xfixes_select_selection_input(connection, window, atom(selectionName),
                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                        | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                        | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
            }
        }
        if (!hasXfixes)
            qCWarning(lcPlatform) << "X11 clipboard: no XFixes; changes are noticed only by polling";
        for (const char* name : { "TARGETS", "INCR", "TIMESTAMP", "ATOM", "INTEGER", "UTF8_STRING",
                 "VORLEN_TIMESTAMP" })
            atom(QByteArray(name));
        internCaptureTargets();
        xcb_flush(connection);

        notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, q, [this] { drain(); });
        // xcb may have queued events while it waited for a reply; the socket
        // then stays quiet, so look at the queue before the event loop sleeps.
        if (auto* dispatcher = QAbstractEventDispatcher::instance(q->thread())) {
            aboutToBlock = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, q, [this] { drainQueued(); });
        }
    }

    void close()
    {
        // A read on the reader thread stops at its next look (a tenth of a
        // second); its connection goes once it has.
        closing = true;
        QDeadlineTimer stopped(2000);
        while (readersInside > 0 && !stopped.hasExpired())
            QThread::msleep(5);
        if (reader)
            reader->close();
        reader.reset();
        QObject::disconnect(aboutToBlock);
        notifier.reset();
        if (connection) {
            if (window != XCB_NONE)
                xcb_destroy_window(connection, window);
            xcb_disconnect(connection);
        }
        connection = nullptr;
    }

    void drain()
    {
        if (!valid())
            return;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            handle(event);
            std::free(event);
        }
        xcb_flush(connection);
    }

    void drainQueued()
    {
        if (!valid())
            return;
        while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection)) {
            handle(event);
            std::free(event);
        }
        xcb_flush(connection);
    }

    // Waits for the first event that `wanted` accepts, handling every other
    // event as usual (so we go on answering requests for our own content).
    XcbReply<xcb_generic_event_t> waitFor(const std::function<bool(const xcb_generic_event_t*)>& wanted, QDeadlineTimer deadline)
    {
        xcb_flush(connection);
        while (valid()) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                if (wanted(event))
                    return XcbReply<xcb_generic_event_t>(event);
                handle(event);
                std::free(event);
            }
            xcb_flush(connection);
            const qint64 remaining = deadline.remainingTime();
            if (remaining == 0 || (main && main->closing))
                return nullptr;
            pollfd descriptor { xcb_get_file_descriptor(connection), POLLIN, 0 };
            ::poll(&descriptor, 1, int(std::min<qint64>(remaining, main ? 100 : 1000)));
        }
        return nullptr;
    }

    static uint8_t responseType(const xcb_generic_event_t* event) { return event->response_type & 0x7f; }

    void handle(xcb_generic_event_t* event)
    {
        const uint8_t type = responseType(event);
        if (hasXfixes && type == xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY) {
            onOwnerChanged(reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event));
        } else if (type == XCB_SELECTION_REQUEST) {
            answer(reinterpret_cast<xcb_selection_request_event_t*>(event));
        } else if (type == XCB_SELECTION_CLEAR) {
            auto* clear = reinterpret_cast<xcb_selection_clear_event_t*>(event);
            if (clear->selection == atom(selectionName) && (clear->time == XCB_CURRENT_TIME || clear->time >= ownedSince)) {
                owning = false;
                setOwned({});
            }
        } else if (type == XCB_PROPERTY_NOTIFY) {
            auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (notify->state == XCB_PROPERTY_DELETE)
                continueOutgoing(notify->window, notify->atom);
            else if (!main && (notify->window == window || notify->window == readerWindow))
                onLateAnswer(notify->window, notify->atom);
        }
    }

    // An owner writes its answer into our property before it says so: the
    // write is the first sign of life, whether of a whole answer or of a
    // piece of one sent in increments.
    void onLateAnswer(xcb_window_t requestor, xcb_atom_t property)
    {
        std::erase_if(unanswered, [](const Unanswered& u) { return u.expires.hasExpired(); });
        auto late = std::find_if(unanswered.begin(), unanswered.end(),
            [&](const Unanswered& u) { return u.requestor == requestor && u.property == property && !u.answered; });
        if (late == unanswered.end())
            return;
        late->answered = true;
        // An answer in increments sends its next piece when the property is
        // deleted; left in place, that transfer ends on the owner's side.
        XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection,
            xcb_get_property(connection, false, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
        if (reply && reply->type != atom(QByteArrayLiteral("INCR")))
            xcb_delete_property(connection, requestor, property);
        // A newer copy (or our own write) has replaced the one that stalled.
        if (late->change != changeCount || !late->mayReadAgain)
            return;
        qCInfo(lcPlatform) << "X11 clipboard: the owner answered late; reading its copy again";
        readAgainChange = ++changeCount;
        QMetaObject::invokeMethod(q, &Pasteboard::contentChanged, Qt::QueuedConnection);
    }

    void watchUnanswered(xcb_atom_t property)
    {
        if (main) {
            // The reader keeps the property for no other request; the main
            // connection, which sees the reader's window too, listens.
            addUnanswered(Unanswered { window, property, main->changeCount, true, QDeadlineTimer(lateAnswerMs) });
            QMetaObject::invokeMethod(q, [main = main, requestor = window, property, change = qint64(main->changeCount)] {
                main->addUnanswered(Unanswered { requestor, property, change, change != main->readAgainChange, QDeadlineTimer(lateAnswerMs) });
            }, Qt::QueuedConnection);
            return;
        }
        addUnanswered(Unanswered { window, property, changeCount, changeCount != readAgainChange, QDeadlineTimer(lateAnswerMs) });
    }

    void addUnanswered(Unanswered watched)
    {
        // More stalled owners than this within a watch's time are not waited for.
        constexpr size_t mostWatched = 8;
        std::erase_if(unanswered, [](const Unanswered& u) { return u.expires.hasExpired(); });
        if (unanswered.size() >= mostWatched)
            unanswered.erase(unanswered.begin());
        unanswered.push_back(watched);
    }

    // A property of our window for one request, none of those whose owner may still answer.
    xcb_atom_t requestProperty()
    {
        std::erase_if(unanswered, [](const Unanswered& u) { return u.expires.hasExpired(); });
        for (;;) {
            const xcb_atom_t property = atom(QByteArrayLiteral("VORLEN_SELECTION_") + QByteArray::number(nextProperty++ % 16));
            const bool watched = std::any_of(unanswered.begin(), unanswered.end(),
                [&](const Unanswered& u) { return u.property == property; });
            if (!watched)
                return property;
        }
    }

    void onOwnerChanged(const xcb_xfixes_selection_notify_event_t* notify)
    {
        if (notify->selection != atom(selectionName))
            return;
        // Our own write was counted when we made it.
        if (notify->owner == window && notify->owner != XCB_NONE)
            return;
        if (notify->owner == XCB_NONE && clearedAt != XCB_CURRENT_TIME && notify->selection_timestamp == clearedAt)
            return;
        // The owner quit: its content went with it, and nothing new was
        // copied. Not a change to capture (the next copy is one).
        if (notify->owner == XCB_NONE && notify->subtype != XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER)
            return;
        // A notice older than our ownership describes content we already replaced.
        if (owning && notify->selection_timestamp != XCB_CURRENT_TIME && notify->selection_timestamp < ownedSince)
            return;
        ++changeCount;
        QMetaObject::invokeMethod(q, &Pasteboard::contentChanged, Qt::QueuedConnection);
    }

    void sendNotify(const xcb_selection_request_event_t* request, xcb_atom_t property)
    {
        xcb_selection_notify_event_t notify;
        std::memset(&notify, 0, sizeof notify);
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request->time;
        notify.requestor = request->requestor;
        notify.selection = request->selection;
        notify.target = request->target;
        notify.property = property;
        xcb_send_event(connection, false, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
        xcb_flush(connection);
    }

    const QByteArray* ownedData(const QString& type) const { return entryBytes(owned, type); }

    void answer(const xcb_selection_request_event_t* request)
    {
        // Obsolete requestors pass no property and mean the target's name.
        const xcb_atom_t property = request->property == XCB_NONE ? request->target : request->property;
        const bool ours = owning && request->selection == atom(selectionName)
            && (request->time == XCB_CURRENT_TIME || request->time >= ownedSince);
        if (!ours) {
            sendNotify(request, XCB_NONE);
            return;
        }
        if (request->target == atom(QByteArrayLiteral("TARGETS"))) {
            std::vector<xcb_atom_t> targets { atom(QByteArrayLiteral("TARGETS")), atom(QByteArrayLiteral("TIMESTAMP")) };
            for (const auto& entry : owned)
                targets.push_back(atom(entry.first));
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                targets.size(), targets.data());
            sendNotify(request, property);
            return;
        }
        if (request->target == atom(QByteArrayLiteral("TIMESTAMP"))) {
            const uint32_t time = ownedSince;
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_INTEGER, 32, 1, &time);
            sendNotify(request, property);
            return;
        }
        const QString targetName = atomNames({ request->target }).value(0);
        const QByteArray* data = targetName.isEmpty() ? nullptr : ownedData(targetName);
        if (!data) {
            sendNotify(request, XCB_NONE);
            return;
        }
        xcb_atom_t replyType = request->target;
        if (targetName == QLatin1String("TEXT"))
            replyType = XCB_ATOM_STRING;
        if (data->size() > chunkSize()) {
            // Too large for one request: announce the size and send pieces as
            // the requestor deletes the property.
            const uint32_t size = uint32_t(std::min<qsizetype>(data->size(), UINT32_MAX));
            const uint32_t mask[] = { XCB_EVENT_MASK_PROPERTY_CHANGE };
            xcb_change_window_attributes(connection, request->requestor, XCB_CW_EVENT_MASK, mask);
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property, atom(QByteArrayLiteral("INCR")), 32, 1, &size);
            outgoing.push_back(Outgoing { request->requestor, property, replyType, *data, 0, QDeadlineTimer(10000) });
            sendNotify(request, property);
            return;
        }
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property, replyType, 8,
            data->size(), data->constData());
        sendNotify(request, property);
    }

    void continueOutgoing(xcb_window_t window, xcb_atom_t property)
    {
        std::erase_if(outgoing, [](const Outgoing& transfer) { return transfer.expires.hasExpired(); });
        for (auto it = outgoing.begin(); it != outgoing.end(); ++it) {
            if (it->requestor != window || it->property != property)
                continue;
            const qsizetype length = std::min<qsizetype>(chunkSize(), it->data.size() - it->offset);
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, it->type, 8, length,
                it->data.constData() + it->offset);
            it->offset += length;
            it->expires = QDeadlineTimer(10000);
            if (length == 0) {
                // The empty piece ends the transfer; stop watching the requestor.
                const uint32_t mask[] = { XCB_EVENT_MASK_NO_EVENT };
                xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, mask);
                outgoing.erase(it);
            }
            xcb_flush(connection);
            return;
        }
    }

    // Reads a whole property of our window onto the end of `result.data` and
    // deletes it; what `result.data` holds already (earlier pieces of the
    // same transfer) counts against the read limit. `pieceBytes` tells how
    // much this property held.
    struct Property {
        xcb_atom_t type = XCB_NONE;
        uint8_t format = 0;
        QByteArray data;
    };
    PasteboardRead takeProperty(xcb_atom_t property, Property& result, qsizetype* pieceBytes = nullptr)
    {
        uint32_t offset = 0;
        qsizetype piece = 0;
        PasteboardRead outcome = PasteboardRead::ok;
        for (;;) {
            auto cookie = xcb_get_property(connection, false, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, 1 << 20);
            XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
            if (!reply) {
                outcome = PasteboardRead::refused;
                break;
            }
            result.type = reply->type;
            result.format = reply->format;
            const int length = xcb_get_property_value_length(reply.get());
            const qsizetype needed = result.data.size() + length + qsizetype(reply->bytes_after);
            if (needed > maximumReadBytes) {
                result.data.clear();
                outcome = PasteboardRead::tooLarge;
                break;
            }
            // A large image arrives in pieces of a megabyte or so: growing the
            // buffer by doubling, or to the size announced, copies each byte
            // once rather than at every piece.
            if (needed > result.data.capacity())
                result.data.reserve(std::max(needed, std::min(2 * result.data.capacity(), maximumReadBytes)));
            result.data.append(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
            piece += length;
            if (reply->bytes_after == 0 || length == 0)
                break;
            offset += uint32_t(length / 4);
        }
        xcb_delete_property(connection, window, property);
        xcb_flush(connection);
        if (pieceBytes)
            *pieceBytes = piece;
        return outcome;
    }

    // One conversion of the clipboard to `target`, INCR transfers included.
    PasteboardRead convert(xcb_atom_t target, QByteArray& out, xcb_atom_t* replyType = nullptr,
        QDeadlineTimer copyDeadline = QDeadlineTimer(QDeadlineTimer::Forever))
    {
        // A second without an answer is a silent owner; the copy's deadline
        // ends one that sends its pieces a byte at a time.
        const auto pieceDeadline = [&] {
            return copyDeadline.isForever() ? QDeadlineTimer(readTimeoutMs)
                                            : QDeadlineTimer(std::min<qint64>(readTimeoutMs, copyDeadline.remainingTime()));
        };
        const xcb_atom_t clipboard = atom(selectionName);
        // A fresh property for each request: an owner that wakes up late must
        // not have its old answer taken for the answer to this one.
        const xcb_atom_t property = requestProperty();
        xcb_delete_property(connection, window, property);
        xcb_convert_selection(connection, window, clipboard, target, property, XCB_CURRENT_TIME);
        auto event = waitFor([&](const xcb_generic_event_t* e) {
            if (responseType(e) != XCB_SELECTION_NOTIFY)
                return false;
            auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(e);
            return notify->requestor == window && notify->selection == clipboard && notify->target == target
                && (notify->property == property || notify->property == XCB_NONE);
        }, pieceDeadline());
        if (!event) {
            watchUnanswered(property);
            return PasteboardRead::timedOut;
        }
        auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
        if (notify->property == XCB_NONE)
            return PasteboardRead::refused;
        Property first;
        if (const PasteboardRead taken = takeProperty(notify->property, first); taken != PasteboardRead::ok)
            return taken;
        if (first.type != atom(QByteArrayLiteral("INCR"))) {
            if (replyType)
                *replyType = first.type;
            out = std::move(first.data);
            return PasteboardRead::ok;
        }
        // The announcement is a lower bound of the size: more than we would
        // keep ends the transfer before it starts, and the buffer takes at
        // least that much at once.
        Property pieces;
        if (first.data.size() >= 4) {
            quint32 announced = 0;
            std::memcpy(&announced, first.data.constData(), 4);
            if (qsizetype(announced) > maximumReadBytes)
                return PasteboardRead::tooLarge;
            pieces.data.reserve(qsizetype(announced));
        }
        // Deleting the INCR property (done) asks for the first piece; each
        // piece is a new value, an empty one ends the transfer.
        for (;;) {
            auto piece = waitFor([&](const xcb_generic_event_t* e) {
                if (responseType(e) != XCB_PROPERTY_NOTIFY)
                    return false;
                auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(e);
                return change->window == window && change->atom == notify->property && change->state == XCB_PROPERTY_NEW_VALUE;
            }, pieceDeadline());
            if (!piece) {
                // An owner still sending pieces when the copy's time ran out
                // (a byte at a time, or without end) is slow, not late: its
                // next piece is more of the same, and is not watched for.
                if (!copyDeadline.hasExpired())
                    watchUnanswered(notify->property);
                return PasteboardRead::timedOut;
            }
            const xcb_atom_t typeBefore = pieces.type;
            qsizetype pieceBytes = 0;
            if (const PasteboardRead taken = takeProperty(notify->property, pieces, &pieceBytes); taken != PasteboardRead::ok)
                return taken;
            if (pieceBytes == 0) {
                pieces.type = typeBefore;
                break;
            }
        }
        if (replyType && pieces.type != XCB_NONE)
            *replyType = pieces.type;
        out = std::move(pieces.data);
        return PasteboardRead::ok;
    }

    xcb_window_t currentOwner()
    {
        auto cookie = xcb_get_selection_owner(connection, atom(selectionName));
        XcbReply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(connection, cookie, nullptr));
        return reply ? reply->owner : XCB_NONE;
    }

    // A server time for owning the selection: owners are meant to compare
    // request times against it, so CurrentTime will not do.
    xcb_timestamp_t serverTime()
    {
        const xcb_atom_t property = atom(QByteArrayLiteral("VORLEN_TIMESTAMP"));
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, property, XCB_ATOM_STRING, 8, 0, nullptr);
        auto event = waitFor([&](const xcb_generic_event_t* e) {
            if (responseType(e) != XCB_PROPERTY_NOTIFY)
                return false;
            auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(e);
            return change->window == window && change->atom == property;
        }, QDeadlineTimer(readTimeoutMs));
        if (!event)
            return XCB_CURRENT_TIME;
        return reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->time;
    }
};

// The one item of the clipboard's current content: targets read from the
// owner through the selection, or our own content from memory.
class X11Pasteboard::Item final : public LazyPasteboardItem {
public:
    // Read through `via`: the pasteboard's own connection, or the reader
    // thread's. `owned` is our own content when `fromOurselves`.
    Item(Impl* pasteboard, Impl* via, qint64 change, QStringList types, bool fromOurselves, bool leftTypesOut = false,
        std::vector<PasteboardEntry> owned = {})
        : LazyPasteboardItem(std::move(types), "X11 clipboard", leftTypesOut, pasteboard->copyReadTimeoutMs)
        , m_pasteboard(pasteboard)
        , m_via(via)
        , m_change(change)
        , m_fromOurselves(fromOurselves)
        , m_owned(std::move(owned))
    {
    }

protected:
    bool isReadable() const override
    {
        return !m_pasteboard->closing && m_via->valid() && m_pasteboard->changeCount == m_change && !m_via->ownerStalled;
    }

    PasteboardRead read(const QString& type, QByteArray& bytes, QDeadlineTimer copyDeadline) override
    {
        if (m_fromOurselves)
            return readOwn(m_owned, type, bytes);
        ++m_pasteboard->readersInside;
        const PasteboardRead result = m_via->convert(m_via->atom(type), bytes, nullptr, copyDeadline);
        --m_pasteboard->readersInside;
        return result;
    }

    qsizetype readLimit() const override { return m_via->maximumReadBytes; }

    void ownerDidNotAnswer() override
    {
        m_via->ownerStalled = true;
        m_via->lastReadTimedOut = true;
    }

private:
    // The pasteboard outlives its items' reads: closing waits for them.
    Impl* m_pasteboard;
    Impl* m_via;
    qint64 m_change;
    bool m_fromOurselves;
    std::vector<PasteboardEntry> m_owned;
};

X11Pasteboard::X11Pasteboard(QObject* parent)
    : X11Pasteboard(Selection::clipboard, parent)
{
}

X11Pasteboard::X11Pasteboard(Selection selection, QObject* parent)
    : Pasteboard(parent)
    , d(std::make_unique<Impl>())
{
    d->q = this;
    d->selectionName = selection == Selection::primary ? QByteArrayLiteral("PRIMARY") : QByteArrayLiteral("CLIPBOARD");
    d->open();
}

X11Pasteboard::~X11Pasteboard()
{
    d->close();
}

bool X11Pasteboard::isValid() const
{
    return d->valid();
}

qint64 X11Pasteboard::changeCount() const
{
    if (d->onOwnThread())
        d->drain();
    return d->changeCount;
}

std::vector<std::shared_ptr<PasteboardItem>> X11Pasteboard::items()
{
    // On another thread the reader's own connection asks the owner, so that
    // an owner slow to answer for its targets holds only that thread.
    const bool here = d->onOwnThread();
    if (here)
        d->drain();
    Impl* via = here ? d.get() : (d->closing ? nullptr : d->readerHere());
    if (!d->valid() || !via)
        return {};
    std::shared_ptr<Item>& item = here ? d->currentItem : d->readerItem;
    qint64& itemChange = here ? d->currentItemChange : d->readerItemChange;
    const qint64 change = d->changeCount;
    if (itemChange != change) {
        itemChange = change;
        std::shared_ptr<Item> made;
        via->ownerStalled = false;
        via->lastReadTimedOut = false;
        const xcb_window_t owner = via->currentOwner();
        if (owner == XCB_NONE) {
            // Nobody holds the clipboard: no content.
        } else if (owner == d->window && d->owning) {
            std::vector<PasteboardEntry> owned = d->ownedEntries();
            QStringList types;
            for (const auto& entry : owned)
                types.append(entry.first);
            made = std::make_shared<Item>(d.get(), via, change, types, true, false, std::move(owned));
        } else {
            QByteArray bytes;
            xcb_atom_t type = XCB_NONE;
            ++d->readersInside;
            const PasteboardRead targets = via->convert(via->atom(QByteArrayLiteral("TARGETS")), bytes, &type,
                QDeadlineTimer(d->copyReadTimeoutMs));
            --d->readersInside;
            switch (targets) {
            case PasteboardRead::ok: {
                // Names are looked up for a bounded number of targets; of
                // those, OfferedTypes keeps what capture wants wherever it
                // stands, and the first of the rest.
                const auto* listed = reinterpret_cast<const xcb_atom_t*>(bytes.constData());
                const size_t listedCount = size_t(bytes.size()) / sizeof(xcb_atom_t);
                std::vector<xcb_atom_t> atoms;
                size_t unknown = 0;
                for (size_t i = 0; i < listedCount; ++i) {
                    if (via->namesByAtom.contains(listed[i]) || unknown++ < maximumTargetsLookedUp)
                        atoms.push_back(listed[i]);
                }
                // X11 owners use longer names than Wayland passes on
                // (LibreOffice's object descriptor runs past 300 bytes):
                // those are kept after the rest, as many as room is left.
                OfferedTypes offered;
                QStringList longer;
                for (const QString& name : via->atomNames(atoms)) {
                    if (protocolTargets().contains(name))
                        continue;
                    if (name.size() > OfferedTypes::maximumNameLength && name.size() <= maximumX11NameLength)
                        longer.append(name);
                    else
                        offered.add(name.toLatin1());
                }
                QStringList types = offered.types();
                const qsizetype room = std::max<qsizetype>(0, OfferedTypes::maximumOtherTypes - types.size());
                types.append(longer.mid(0, room));
                const bool leftOut = offered.leftTypesOut() || longer.size() > room || atoms.size() < listedCount;
                made = std::make_shared<Item>(d.get(), via, change, types, false, leftOut);
                break;
            }
            case PasteboardRead::refused:
            case PasteboardRead::tooLarge:
                break;
            case PasteboardRead::timedOut:
                qCWarning(lcPlatform) << "X11 clipboard: the owner did not answer for its targets";
                via->ownerStalled = true;
                via->lastReadTimedOut = true;
                break;
            }
        }
        // The main thread lets go of the reader's bytes too.
        const std::lock_guard<std::mutex> locked(d->itemLock);
        item = std::move(made);
    }
    if (!item)
        return {};
    return { item };
}

void X11Pasteboard::clearContents()
{
    d->drain();
    if (!d->valid())
        return;
    const xcb_timestamp_t time = d->serverTime();
    xcb_set_selection_owner(d->connection, XCB_NONE, d->atom(d->selectionName), time);
    xcb_flush(d->connection);
    d->clearedAt = time;
    d->owning = false;
    d->setOwned({});
    ++d->changeCount;
    emit changedByThisProgram();
}

bool X11Pasteboard::writeItem(const std::vector<PasteboardEntry>& entries)
{
    d->drain();
    if (!d->valid() || entries.empty())
        return false;
    const xcb_timestamp_t time = d->serverTime();
    const xcb_atom_t clipboard = d->atom(d->selectionName);
    for (const auto& entry : entries)
        d->atom(entry.first);
    xcb_set_selection_owner(d->connection, d->window, clipboard, time);
    if (d->currentOwner() != d->window) {
        qCWarning(lcPlatform) << "X11 clipboard: could not take the clipboard";
        return false;
    }
    d->owning = true;
    d->ownedSince = time;
    d->setOwned(withTextAliases(entries));
    d->outgoing.clear();
    ++d->changeCount;
    emit changedByThisProgram();
    return true;
}

bool X11Pasteboard::announcesChanges() const
{
    return d->valid() && d->hasXfixes;
}

bool X11Pasteboard::lastReadTimedOut() const
{
    if (d->onOwnThread())
        return d->lastReadTimedOut;
    return d->reader && d->reader->lastReadTimedOut;
}

bool X11Pasteboard::readsOffMainThread() const
{
    return d->valid();
}

bool X11Pasteboard::changeIsLateAnswer() const
{
    return d->changeCount == d->readAgainChange;
}

void X11Pasteboard::setReadTimeout(double seconds)
{
    d->readTimeoutMs = std::max(1, int(seconds * 1000));
}

void X11Pasteboard::setCopyReadTimeout(double seconds)
{
    d->copyReadTimeoutMs = std::max(1, int(seconds * 1000));
}

void X11Pasteboard::setMaximumReadBytes(qsizetype bytes)
{
    d->maximumReadBytes = bytes;
}

void X11Pasteboard::releaseReadBytes()
{
    if (d->currentItem)
        d->currentItem->release();
    std::shared_ptr<Item> readerSide;
    {
        const std::lock_guard<std::mutex> locked(d->itemLock);
        readerSide = d->readerItem;
    }
    if (readerSide)
        readerSide->release();
}

void X11Pasteboard::setIncrementalThreshold(qsizetype bytes)
{
    d->incrementalThreshold = bytes;
}

} // namespace vorlen
