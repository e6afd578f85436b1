#pragma once

#include <QByteArray>

#include <xcb/xcb.h>

#include <memory>
#include <vector>

namespace vorlen {

// This program's ownership of a selection, answered on a connection and a
// thread of its own: a requestor is served while the main thread is busy
// (a requestor gives up after a few seconds, and a Wayland program pasting
// through the compositor's bridge after one), and one that is slow or never
// takes its pieces holds up no other and nothing else. What is offered is
// fixed, and shared, when the selection is taken; large targets travel in
// increments, each given up after ten seconds without the next request.
class X11SelectionOwner {
public:
    struct Target {
        xcb_atom_t target = XCB_NONE;
        // The type the answer is written as (STRING for TEXT).
        xcb_atom_t type = XCB_NONE;
        QByteArray bytes;
    };
    struct Offer {
        // The server time the selection was taken at.
        xcb_timestamp_t since = XCB_CURRENT_TIME;
        std::vector<Target> targets;
    };

    // The atoms of the selection and of the protocol targets, as the main
    // connection interned them (atoms are the server's, not a connection's).
    struct Atoms {
        xcb_atom_t selection = XCB_NONE;
        xcb_atom_t targets = XCB_NONE;
        xcb_atom_t timestamp = XCB_NONE;
        xcb_atom_t incr = XCB_NONE;
    };

    explicit X11SelectionOwner(const Atoms& atoms);
    ~X11SelectionOwner();
    X11SelectionOwner(const X11SelectionOwner&) = delete;
    X11SelectionOwner& operator=(const X11SelectionOwner&) = delete;

    bool isValid() const;
    // The window that owns the selection while it is ours.
    xcb_window_t window() const;

    // Takes the selection at `offer.since`; false when the server kept
    // another owner (a newer time than ours).
    bool take(std::shared_ptr<const Offer> offer);
    // Nothing more is offered (the selection was emptied or went elsewhere);
    // answers under way finish.
    void release();

    // Above this many bytes an answer is sent in increments; 0: derived from
    // the server's request size.
    void setIncrementalThreshold(qsizetype bytes);

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace vorlen
