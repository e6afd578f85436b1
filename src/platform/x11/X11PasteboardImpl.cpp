#include "platform/x11/X11PasteboardImpl.h"

#include "platform/Log.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vorlen {

void X11Pasteboard::Impl::setOwned(std::vector<PasteboardEntry> entries)
{
    owned = std::move(entries);
    const std::lock_guard<std::mutex> locked(ownedLock);
    ownedCopy = owned;
}

std::vector<PasteboardEntry> X11Pasteboard::Impl::ownedEntries()
{
    const std::lock_guard<std::mutex> locked(ownedLock);
    return ownedCopy;
}

X11Pasteboard::Impl* X11Pasteboard::Impl::readerHere()
{
    if (!reader) {
        auto made = std::make_unique<Impl>();
        made->q = q;
        made->main = this;
        made->selectionName = selectionName;
        made->readTimeoutMs = readTimeoutMs;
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

void X11Pasteboard::Impl::openReader()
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

void X11Pasteboard::Impl::internCaptureTargets()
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

xcb_atom_t X11Pasteboard::Impl::atom(const QByteArray& name)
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

QStringList X11Pasteboard::Impl::atomNames(const std::vector<xcb_atom_t>& atoms)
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

void X11Pasteboard::Impl::open()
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
    owner = std::make_unique<X11SelectionOwner>(X11SelectionOwner::Atoms {
        atom(selectionName), atom(QByteArrayLiteral("TARGETS")), atom(QByteArrayLiteral("TIMESTAMP")), atom(QByteArrayLiteral("INCR")) });

    notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, q, [this] { drain(); });
    // xcb may have queued events while it waited for a reply; the socket
    // then stays quiet, so look at the queue before the event loop sleeps.
    if (auto* dispatcher = QAbstractEventDispatcher::instance(q->thread())) {
        aboutToBlock = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, q, [this] { drainQueued(); });
    }
}

void X11Pasteboard::Impl::close()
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
    owner.reset();
    QObject::disconnect(aboutToBlock);
    notifier.reset();
    if (connection) {
        if (window != XCB_NONE)
            xcb_destroy_window(connection, window);
        xcb_disconnect(connection);
    }
    connection = nullptr;
}

void X11Pasteboard::Impl::drain()
{
    handleEvents(xcb_poll_for_event);
}

void X11Pasteboard::Impl::drainQueued()
{
    handleEvents(xcb_poll_for_queued_event);
}

void X11Pasteboard::Impl::handleEvents(xcb_generic_event_t* (*next)(xcb_connection_t*))
{
    if (!valid())
        return;
    while (xcb_generic_event_t* event = next(connection)) {
        handle(event);
        std::free(event);
    }
    xcb_flush(connection);
}

XcbReply<xcb_generic_event_t> X11Pasteboard::Impl::waitFor(const std::function<bool(const xcb_generic_event_t*)>& wanted, QDeadlineTimer deadline)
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

void X11Pasteboard::Impl::handle(xcb_generic_event_t* event)
{
    const uint8_t type = responseType(event);
    if (hasXfixes && type == xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY) {
        onOwnerChanged(reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event));
    } else if (type == XCB_PROPERTY_NOTIFY) {
        auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (notify->state != XCB_PROPERTY_DELETE && !main && (notify->window == window || notify->window == readerWindow))
            onLateAnswer(notify->window, notify->atom);
    }
}

void X11Pasteboard::Impl::onLateAnswer(xcb_window_t requestor, xcb_atom_t property)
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

void X11Pasteboard::Impl::watchUnanswered(xcb_atom_t property)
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

void X11Pasteboard::Impl::addUnanswered(Unanswered watched)
{
    // More stalled owners than this within a watch's time are not waited for.
    constexpr size_t mostWatched = 8;
    std::erase_if(unanswered, [](const Unanswered& u) { return u.expires.hasExpired(); });
    if (unanswered.size() >= mostWatched)
        unanswered.erase(unanswered.begin());
    unanswered.push_back(watched);
}

xcb_atom_t X11Pasteboard::Impl::requestProperty()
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

void X11Pasteboard::Impl::onOwnerChanged(const xcb_xfixes_selection_notify_event_t* notify)
{
    if (notify->selection != atom(selectionName))
        return;
    // Our own write was counted when we made it.
    if (owner && notify->owner == owner->window() && notify->owner != XCB_NONE)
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
    // Another program's copy replaced ours (one taken in the same
    // millisecond as ours may have come first: it is kept until the next).
    if (owning && notify->selection_timestamp > ownedSince) {
        owning = false;
        setOwned({});
    }
    ++changeCount;
    QMetaObject::invokeMethod(q, &Pasteboard::contentChanged, Qt::QueuedConnection);
}

PasteboardRead X11Pasteboard::Impl::takeProperty(xcb_atom_t property, Property& result, qsizetype* pieceBytes)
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

PasteboardRead X11Pasteboard::Impl::convert(xcb_atom_t target, QByteArray& out, xcb_atom_t* replyType, QDeadlineTimer copyDeadline)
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

xcb_window_t X11Pasteboard::Impl::currentOwner()
{
    auto cookie = xcb_get_selection_owner(connection, atom(selectionName));
    XcbReply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(connection, cookie, nullptr));
    return reply ? reply->owner : XCB_NONE;
}

xcb_timestamp_t X11Pasteboard::Impl::serverTime()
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

} // namespace vorlen
