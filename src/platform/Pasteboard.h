#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vorlen {

// One item on the clipboard as another program offers it. Types are the
// targets actually offered (MIME types such as "text/plain;charset=utf-8",
// or the program's private type names). Data is read lazily, once per type:
// some owners rebuild a format on every request, and reading some targets
// changes what the owner does (a file manager ends a cut).
class PasteboardItem {
public:
    virtual ~PasteboardItem() = default;
    virtual QStringList types() const = 0;
    // The bytes of one type; none when the type is not offered, the owner
    // refused, the owner did not answer in time, or the content is larger
    // than the clipboard's read limit.
    virtual std::optional<QByteArray> data(const QString& type) = 0;
    // True when the last read of `type` stopped at the read limit.
    virtual bool exceededReadLimit(const QString& type) const
    {
        Q_UNUSED(type);
        return false;
    }
    // True when the owner offered more types than types() lists (past the
    // bounds of OfferedTypes): what the item is cannot be told from the rest.
    virtual bool leftTypesOut() const { return false; }
};

// The types an owner offers, kept within bounds as they arrive, so that an
// offer of thousands of long names costs no more than a normal one: every
// type capture reads or looks for, wherever it stands in the offer, and the
// first of the others; names too long or not printable ASCII are left out.
class OfferedTypes {
public:
    static constexpr int maximumOtherTypes = 256;
    // Capture reads a few dozen names; an owner offering more than this of
    // them (spelled differently) is not telling the truth about all of them.
    static constexpr int maximumWantedTypes = 256;
    static constexpr int maximumNameLength = 255;

    void add(QByteArrayView name);
    const QStringList& types() const { return m_types; }
    bool leftTypesOut() const { return m_leftOut; }

private:
    QStringList m_types;
    int m_wanted = 0;
    int m_others = 0;
    bool m_leftOut = false;
};

// What reading one type of a clipboard's content came to.
enum class PasteboardRead {
    ok,
    refused, // the owner has no such content, or refused it
    tooLarge, // the content is over the read limit and was left unread
    timedOut, // the owner did not answer in time
};

// An item of a clipboard that reads its types from their owner as they are
// asked for: each type at most once per change, the bytes kept until the
// reader releases them. A type over the read limit is remembered as such,
// and once the owner has failed to answer (or the content is no longer the
// clipboard's), nothing more is read.
//
// The reads of one copy share one deadline (copyReadTime, from the first
// read): an owner that answers a byte at a time, or writes without end, is
// given up on as one that does not answer, and said so once in the log.
class LazyPasteboardItem : public PasteboardItem {
public:
    // The default time all the reads of one copy may take together.
    static constexpr int defaultCopyReadMilliseconds = 5000;

    // `clipboardName` names the clipboard in the log ("X11 clipboard").
    LazyPasteboardItem(QStringList types, const char* clipboardName, bool leftTypesOut = false,
        int copyReadMilliseconds = defaultCopyReadMilliseconds)
        : m_types(std::move(types))
        , m_clipboardName(clipboardName)
        , m_leftTypesOut(leftTypesOut)
        , m_copyReadMilliseconds(copyReadMilliseconds)
    {
    }

    QStringList types() const final { return m_types; }
    std::optional<QByteArray> data(const QString& type) final;
    bool exceededReadLimit(const QString& type) const final
    {
        const std::lock_guard<std::mutex> locked(m_lock);
        return m_tooLarge.contains(type);
    }
    bool leftTypesOut() const final { return m_leftTypesOut; }
    // Lets go of the bytes read so far.
    void release()
    {
        const std::lock_guard<std::mutex> locked(m_lock);
        m_cache.clear();
    }

protected:
    // False once the item no longer stands for the clipboard's content, or
    // its owner has failed to answer: nothing is read then.
    virtual bool isReadable() const = 0;
    // Reads one of the types the item offers, giving up (timedOut) at
    // `copyDeadline` whatever the owner is doing by then.
    virtual PasteboardRead read(const QString& type, QByteArray& bytes, QDeadlineTimer copyDeadline) = 0;
    virtual qsizetype readLimit() const = 0;
    // The owner did not answer: the rest of the change is to be skipped.
    virtual void ownerDidNotAnswer() = 0;
    // A read of this program's own content, kept as `entries`.
    static PasteboardRead readOwn(const std::vector<std::pair<QString, QByteArray>>& entries, const QString& type, QByteArray& bytes);

private:
    QStringList m_types;
    const char* m_clipboardName;
    bool m_leftTypesOut;
    // The reader thread reads while the main thread may let go of the bytes.
    mutable std::mutex m_lock;
    int m_copyReadMilliseconds;
    std::optional<QDeadlineTimer> m_copyDeadline;
    std::map<QString, std::optional<QByteArray>> m_cache;
    QSet<QString> m_tooLarge;
};

// A pasteboard representation to write: (type, bytes).
using PasteboardEntry = std::pair<QString, QByteArray>;

// The bytes of `type` among `entries`, or null.
const QByteArray* entryBytes(const std::vector<PasteboardEntry>& entries, const QString& type);

// Programs ask for text under several names (UTF8_STRING and
// text/plain;charset=utf-8, plain text/plain, Latin-1 STRING and TEXT from
// older X11 programs): the entries with each name the UTF-8 text among them
// lacks, so that an item written with it pastes everywhere. Unchanged
// without UTF-8 text.
std::vector<PasteboardEntry> withTextAliases(const std::vector<PasteboardEntry>& entries);

// The system clipboard as the program uses it: a change count that grows with
// every new content (another program's copy, or our own write), the current
// items, and writing one item or clearing.
class Pasteboard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Pasteboard() override = default;

    virtual qint64 changeCount() const = 0;
    // The items of the current content; empty when there is none.
    virtual std::vector<std::shared_ptr<PasteboardItem>> items() = 0;
    virtual void clearContents() = 0;
    // Replaces the content with one item carrying every entry; true on success.
    virtual bool writeItem(const std::vector<PasteboardEntry>& entries) = 0;
    // True when the last read of the content gave up on an owner that did not answer.
    virtual bool lastReadTimedOut() const { return false; }
    // True when the current change is no new copy but the one before it,
    // announced again because its owner, which had not answered in time,
    // answered later: the same copy, to be read again.
    virtual bool changeIsLateAnswer() const { return false; }
    // No type's content larger than this is read; what an owner offers beyond
    // it is left with the owner.
    virtual void setMaximumReadBytes(qsizetype bytes) { Q_UNUSED(bytes); }
    // The reader is done with the current content: the bytes read from it so
    // far are let go. A later read of the same change asks the owner again.
    virtual void releaseReadBytes() { }
    // True when contentChanged() reports every other program's copy, so that
    // a reader needs no timed poll to notice one.
    virtual bool announcesChanges() const { return false; }
    // True when items(), their data() and lastReadTimedOut() may be called
    // from one reader thread (one at a time) while this object's thread goes
    // on: a reader then reads there, so that no owner holds the program.
    virtual bool readsOffMainThread() const { return false; }
    // Why copies cannot be read now (the connection to the clipboard broke
    // and is being made again), for the user; empty while they can.
    virtual QString unavailableReason() const { return {}; }

signals:
    // unavailableReason() changed.
    void availabilityChanged();
    // Another program took the clipboard; a poll may run at once.
    void contentChanged();
    // This program wrote or cleared the clipboard: the change count moved
    // without contentChanged().
    void changedByThisProgram();
};

} // namespace vorlen
