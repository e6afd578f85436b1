// A clipboard owner for the X11 tests that misbehaves as it is told, over
// plain xcb (no toolkit between it and the protocol):
//
//   hostile_owner --types N [--name-length L] TEXT   N junk targets, then UTF8_STRING (TEXT)
//   hostile_owner --drip TEXT                        UTF8_STRING in increments of a byte, one every 0.9 s
//   hostile_owner --endless                          UTF8_STRING in increments, without end
//   hostile_owner --flood PER_SECOND                 takes the clipboard again and again, answers nothing
//
// It prints "OWNER" once it holds the clipboard, and "PIECE n" as each
// increment is taken by the reader (which deletes the property to ask for
// the next).

#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Set once in main. atom() and notify() both use the connection, so neither may run before
// xcb_connect has succeeded.
xcb_connection_t* connection = nullptr;
xcb_window_t window = XCB_NONE;

// Passing false for only_if_exists makes the server create a name it does not know yet. Each call
// waits for its reply, so a long junk list costs one round trip per name. A failed request gives
// XCB_NONE.
xcb_atom_t atom(const std::string& name)
{
    auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, false, name.size(), name.data()), nullptr);
    const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return value;
}

// A transfer in increments under way: the requestor deletes the property for the next.
struct Transfer {
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    // Bytes written so far. Zero means that only the INCR announcement has gone out.
    std::size_t sent = 0;
    // Earliest moment for the next piece, looked at only once waitingForDeletion is false.
    std::chrono::steady_clock::time_point next;
    // True while the property holds something the reader has not taken, which keeps each transfer
    // to one outstanding piece.
    bool waitingForDeletion = false;
};

// Answers a request by echoing its fields, so the requestor can match the reply to what it asked.
// The data must already be in the property when this is called, and XCB_NONE as property refuses
// the request. The caller flushes.
void notify(const xcb_selection_request_event_t* request, xcb_atom_t property)
{
    xcb_selection_notify_event_t event {};
    event.response_type = XCB_SELECTION_NOTIFY;
    event.time = request->time;
    event.requestor = request->requestor;
    event.selection = request->selection;
    event.target = request->target;
    event.property = property;
    xcb_send_event(connection, false, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
}

} // namespace

int main(int argc, char** argv)
{
    enum class Mode { types, drip, endless, flood } mode = Mode::types;
    int count = 0;
    int nameLength = 30;
    std::string text = "hostile";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Consumes the following argument by advancing i. With none left it gives an empty string,
        // which atoi turns into 0.
        const auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (argument == "--types") {
            mode = Mode::types;
            count = std::atoi(value().c_str());
        } else if (argument == "--name-length") {
            nameLength = std::atoi(value().c_str());
        } else if (argument == "--drip") {
            mode = Mode::drip;
        } else if (argument == "--endless") {
            mode = Mode::endless;
        } else if (argument == "--flood") {
            mode = Mode::flood;
            count = std::atoi(value().c_str());
        } else {
            text = argument;
        }
    }

    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 2;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    window = xcb_generate_id(connection);
    const uint32_t values[] = { XCB_EVENT_MASK_PROPERTY_CHANGE };
    // The window is never mapped. It exists because a selection needs a window as its owner.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
    const xcb_atom_t clipboard = atom("CLIPBOARD");
    const xcb_atom_t targets = atom("TARGETS");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    const xcb_atom_t incr = atom("INCR");
    std::vector<xcb_atom_t> offered { targets };
    for (int i = 0; mode == Mode::types && i < count; ++i) {
        std::string name = "application/x-junk-" + std::to_string(i) + "-";
        // Pads up to the wanted length but never cuts, so the index survives and names stay
        // distinct. With length 30, "application/x-junk-7-" has 21 characters and gains nine j's.
        name.resize(std::max<std::size_t>(name.size(), std::size_t(nameLength)), 'j');
        offered.push_back(atom(name));
    }
    // Added last, so a reader meets the real text only after going through all the junk.
    offered.push_back(utf8);

    const auto own = [&] {
        xcb_set_selection_owner(connection, window, clipboard, XCB_CURRENT_TIME);
        xcb_flush(connection);
    };
    own();
    std::printf("OWNER\n");
    std::fflush(stdout);

    std::vector<Transfer> transfers;
    int pieces = 0;
    auto nextFlood = std::chrono::steady_clock::now();
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (mode == Mode::flood && now >= nextFlood) {
            own();
            // A count of 20 gives 50 ms between takeovers. The max keeps a count of 0 from
            // dividing by zero and makes it one per second.
            nextFlood = now + std::chrono::milliseconds(1000 / std::max(1, count));
        }
        for (Transfer& transfer : transfers) {
            if (transfer.waitingForDeletion || now < transfer.next)
                continue;
            // A byte of the text, or 64 KiB of filler without end.
            const std::string piece = mode == Mode::drip ? std::string(1, text[transfer.sent % text.size()]) : std::string(64 * 1024, 'e');
            // In drip mode sent is also the index into the text, wrapped at its end: "abc" goes
            // out as a, b, c, then a again.
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property, utf8, 8, piece.size(), piece.data());
            transfer.sent += piece.size();
            transfer.waitingForDeletion = true;
            xcb_flush(connection);
        }
        // The timeout lets the timed work above go on when the server sends nothing. The result is
        // ignored because xcb may already have read events into its own queue, where poll cannot
        // see them.
        pollfd descriptor { xcb_get_file_descriptor(connection), POLLIN, 0 };
        ::poll(&descriptor, 1, 20);
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            // Masks off the bit that marks events sent by another client through SendEvent.
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_REQUEST && mode != Mode::flood) {
                auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
                if (request->target == targets) {
                    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, request->property, XCB_ATOM_ATOM, 32,
                        offered.size(), offered.data());
                    notify(request, request->property);
                } else if (request->target == utf8 && mode == Mode::types) {
                    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, request->property, utf8, 8, text.size(), text.data());
                    notify(request, request->property);
                } else if (request->target == utf8) {
                    const uint32_t mask[] = { XCB_EVENT_MASK_PROPERTY_CHANGE };
                    // The deletions happen on the requestor's window, so its property changes must
                    // be selected before the announcement goes out, or the first deletion could be
                    // missed. Event masks are kept per client, so the requestor's own stays as it
                    // was.
                    xcb_change_window_attributes(connection, request->requestor, XCB_CW_EVENT_MASK, mask);
                    // INCR carries a lower bound on the total size, not the size itself.
                    const uint32_t lowerBound = 1;
                    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, request->property, incr, 32, 1, &lowerBound);
                    notify(request, request->property);
                    // Starts out waiting, because the reader must first delete the INCR
                    // announcement before any piece may be written.
                    transfers.push_back(Transfer { request->requestor, request->property, 0, std::chrono::steady_clock::now(), true });
                } else {
                    notify(request, XCB_NONE);
                }
                xcb_flush(connection);
            } else if (type == XCB_PROPERTY_NOTIFY) {
                auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
                for (Transfer& transfer : transfers) {
                    // Writing a piece raises a property event too, with the state for a new value,
                    // so only deletions count.
                    if (change->state != XCB_PROPERTY_DELETE || change->window != transfer.requestor || change->atom != transfer.property
                        || !transfer.waitingForDeletion)
                        continue;
                    transfer.waitingForDeletion = false;
                    transfer.next = std::chrono::steady_clock::now() + std::chrono::milliseconds(mode == Mode::drip ? 900 : 0);
                    // The first deletion only acknowledges INCR, so "PIECE 1" is printed at the
                    // second.
                    if (transfer.sent > 0) {
                        std::printf("PIECE %d\n", ++pieces);
                        std::fflush(stdout);
                    }
                }
            } else if (type == XCB_SELECTION_CLEAR && mode != Mode::flood) {
                // Another client has taken the clipboard, which ends the program even with
                // transfers under way. Returning skips the free below, so the event is released
                // here. In flood mode the loss is ignored and the next takeover wins the clipboard
                // back.
                std::free(event);
                return 0;
            }
            std::free(event);
        }
        // On a broken connection xcb_poll_for_event returns null, so without this check the outer
        // loop would never end.
        if (xcb_connection_has_error(connection))
            return 0;
    }
}
