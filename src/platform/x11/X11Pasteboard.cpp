#include "platform/x11/X11Pasteboard.h"

#include "platform/x11/X11PasteboardImpl.h"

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
        } else if (d->owner && owner == d->owner->window() && d->owning) {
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
    if (d->owner)
        d->owner->release();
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
    if (!d->owner || !d->owner->isValid())
        return false;
    std::vector<PasteboardEntry> offered = withTextAliases(entries);
    // Fixed and shared from here on: the owner's thread answers requestors
    // from it while this thread is busy.
    auto offer = std::make_shared<X11SelectionOwner::Offer>();
    offer->since = d->serverTime();
    for (const auto& [type, bytes] : offered) {
        const xcb_atom_t target = d->atom(type);
        if (target == XCB_NONE)
            continue;
        const bool repeated = std::any_of(offer->targets.begin(), offer->targets.end(),
            [&](const X11SelectionOwner::Target& t) { return t.target == target; });
        if (!repeated)
            offer->targets.push_back({ target, type == QLatin1String("TEXT") ? XCB_ATOM_STRING : target, bytes });
    }
    const xcb_timestamp_t time = offer->since;
    if (!d->owner->take(std::move(offer))) {
        qCWarning(lcPlatform) << "X11 clipboard: could not take the clipboard";
        return false;
    }
    d->owning = true;
    d->ownedSince = time;
    d->setOwned(std::move(offered));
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
    if (d->owner)
        d->owner->setIncrementalThreshold(bytes);
}

} // namespace vorlen
