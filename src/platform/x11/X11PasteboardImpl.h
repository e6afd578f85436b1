#pragma once

// The connection-level side of X11Pasteboard, shared by its two sources:
// the X connection, its atoms, the requests made to an owner and the
// answers given while this program owns the selection.
#include "platform/x11/X11Pasteboard.h"

#include "platform/PasteboardTypes.h"
#include "platform/x11/X11SelectionOwner.h"
#include "platform/x11/XcbDisplay.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QSocketNotifier>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vorlen {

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
    // No target's bytes grow beyond this, whatever an owner sends.
    qsizetype maximumReadBytes = qsizetype(256) * 1024 * 1024;

    // What we offer while we own the selection.
    std::atomic<bool> owning = false;
    xcb_timestamp_t ownedSince = XCB_CURRENT_TIME;
    // When we last emptied the clipboard ourselves (that change is already counted).
    xcb_timestamp_t clearedAt = XCB_CURRENT_TIME;
    std::vector<PasteboardEntry> owned;

    // Answers requestors for our content, on a thread of its own (the
    // main Impl's alone).
    std::unique_ptr<X11SelectionOwner> owner;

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

    void setOwned(std::vector<PasteboardEntry> entries);
    std::vector<PasteboardEntry> ownedEntries();

    // The reader of the calling thread, made at its first use.
    Impl* readerHere();

    void openReader();

    // The targets capture reads, named ahead: an owner that lists thousands
    // has those found among them without a look-up each.
    void internCaptureTargets();

    bool valid() const { return connection && !xcb_connection_has_error(connection); }

    xcb_atom_t atom(const QByteArray& name);
    xcb_atom_t atom(const QString& name) { return atom(name.toLatin1()); }

    // Names of many atoms with one round trip's worth of waiting.
    QStringList atomNames(const std::vector<xcb_atom_t>& atoms);

    void open();

    void close();

    void drain();

    void drainQueued();
    // Handles the events `next` gives (read from the socket, or only those already queued).
    void handleEvents(xcb_generic_event_t* (*next)(xcb_connection_t*));

    // Waits for the first event that `wanted` accepts, handling every other
    // event as usual (so we go on answering requests for our own content).
    XcbReply<xcb_generic_event_t> waitFor(const std::function<bool(const xcb_generic_event_t*)>& wanted, QDeadlineTimer deadline);

    static uint8_t responseType(const xcb_generic_event_t* event) { return event->response_type & 0x7f; }

    void handle(xcb_generic_event_t* event);

    // An owner writes its answer into our property before it says so: the
    // write is the first sign of life, whether of a whole answer or of a
    // piece of one sent in increments.
    void onLateAnswer(xcb_window_t requestor, xcb_atom_t property);

    void watchUnanswered(xcb_atom_t property);

    void addUnanswered(Unanswered watched);

    // A property of our window for one request, none of those whose owner may still answer.
    xcb_atom_t requestProperty();

    void onOwnerChanged(const xcb_xfixes_selection_notify_event_t* notify);

    // Reads a whole property of our window onto the end of `result.data` and
    // deletes it; what `result.data` holds already (earlier pieces of the
    // same transfer) counts against the read limit. `pieceBytes` tells how
    // much this property held.
    struct Property {
        xcb_atom_t type = XCB_NONE;
        uint8_t format = 0;
        QByteArray data;
    };
    PasteboardRead takeProperty(xcb_atom_t property, Property& result, qsizetype* pieceBytes = nullptr);

    // One conversion of the clipboard to `target`, INCR transfers included.
    PasteboardRead convert(xcb_atom_t target, QByteArray& out, xcb_atom_t* replyType = nullptr,
        QDeadlineTimer copyDeadline = QDeadlineTimer(QDeadlineTimer::Forever));

    xcb_window_t currentOwner();

    // A server time for owning the selection: owners are meant to compare
    // request times against it, so CurrentTime will not do.
    xcb_timestamp_t serverTime();
};

} // namespace vorlen
