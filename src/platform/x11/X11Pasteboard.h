#pragma once

#include "platform/Pasteboard.h"

#include <memory>

namespace vorlen {

// The CLIPBOARD selection (or PRIMARY) over its own xcb connection. Qt's clipboard waits up
// to five seconds on an owner that does not answer, with the whole program
// frozen; here every read has its own short time-out, the reads of one copy
// a deadline together, and once an owner has failed to answer, the rest of
// that change is skipped at once.
//
// The change count grows when another program takes the clipboard (XFixes
// tells us, and contentChanged() is emitted) and at once when we write.
class X11Pasteboard final : public Pasteboard {
    Q_OBJECT
public:
    enum class Selection { clipboard, primary };

    // Connects to $DISPLAY. Check isValid(): without an X server every read
    // finds no content and every write fails.
    explicit X11Pasteboard(QObject* parent = nullptr);
    // The same over another selection: PRIMARY is what some terminals paste.
    explicit X11Pasteboard(Selection selection, QObject* parent = nullptr);
    ~X11Pasteboard() override;

    bool isValid() const;

    qint64 changeCount() const override;
    std::vector<std::shared_ptr<PasteboardItem>> items() override;
    void clearContents() override;
    bool writeItem(const std::vector<PasteboardEntry>& entries) override;
    bool lastReadTimedOut() const override;
    // An owner that did not answer in time is listened to for thirty seconds
    // more: its late answer, while its copy is still the clipboard's,
    // announces the copy once again.
    bool changeIsLateAnswer() const override;
    // A target whose content is larger is not read (256 MB until a reader
    // says otherwise): a hostile or broken owner cannot make us hold unbounded
    // data. An owner announcing a larger transfer is refused before it starts.
    void setMaximumReadBytes(qsizetype bytes) override;
    void releaseReadBytes() override;
    // With XFixes the server tells of every new owner.
    bool announcesChanges() const override;
    // A reader thread reads over a connection of its own.
    bool readsOffMainThread() const override;

    // How long one read waits for the owner (one second by default).
    void setReadTimeout(double seconds);
    // How long the reads of one copy may take together (five seconds by default).
    void setCopyReadTimeout(double seconds);
    // Above this many bytes an answer is sent in increments (tests lower it).
    void setIncrementalThreshold(qsizetype bytes);

private:
    class Item;
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vorlen
