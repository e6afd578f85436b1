#pragma once

#include "platform/Pasteboard.h"

#include <QHash>
#include <QList>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace vorlen::test {

// A clipboard item held in memory. Types are listed in the order given; a
// type offered without bytes stands for a target the owner lists but refuses
// (reading it gives nothing). Every read is recorded so tests can check which
// targets a reader touched and how often.
class MemoryPasteboardItem final : public PasteboardItem {
public:
    using Entry = std::pair<QString, std::optional<QByteArray>>;

    MemoryPasteboardItem() = default;
    explicit MemoryPasteboardItem(const std::vector<PasteboardEntry>& entries);

    QStringList types() const override;
    std::optional<QByteArray> data(const QString& type) override;
    bool exceededReadLimit(const QString& type) const override { return m_overLimit.contains(type); }

    // Content larger than this reads as nothing, as over a real clipboard's limit.
    void setMaximumReadBytes(qsizetype bytes) { m_maximumReadBytes = bytes; }

    // A type with no bytes is listed but refused.
    void addEntry(const QString& type, std::optional<QByteArray> bytes);

    // Every type read so far, in reading order, repeats included.
    const QStringList& readLog() const { return m_readLog; }
    int readCount(const QString& type) const { return m_readLog.count(type); }
    bool wasRead(const QString& type) const { return m_readLog.contains(type); }
    void clearReadLog() { m_readLog.clear(); }

private:
    std::vector<Entry> m_entries;
    QStringList m_readLog;
    QStringList m_overLimit;
    qsizetype m_maximumReadBytes = std::numeric_limits<qsizetype>::max();
};

// The clipboard held in memory: a change count the test can set, the current
// items, and a record of what the program wrote.
class MemoryPasteboard final : public Pasteboard {
    Q_OBJECT
public:
    using Pasteboard::Pasteboard;

    qint64 changeCount() const override { return m_changeCount; }
    std::vector<std::shared_ptr<PasteboardItem>> items() override;
    void clearContents() override;
    bool writeItem(const std::vector<PasteboardEntry>& entries) override;
    bool lastReadTimedOut() const override { return m_lastReadTimedOut; }
    void setMaximumReadBytes(qsizetype bytes) override { m_maximumReadBytes = bytes; }
    void releaseReadBytes() override { ++m_releaseCount; }
    bool announcesChanges() const override { return m_announcesChanges; }
    // Off (the default): readers poll as they do where the clipboard may miss
    // a change. On: as X11 with XFixes, every setContent is announced.
    void setAnnouncesChanges(bool announces) { m_announcesChanges = announces; }

    qsizetype maximumReadBytes() const { return m_maximumReadBytes; }
    // How often a reader said it was done with the content.
    int releaseCount() const { return m_releaseCount; }

    // Another program's copy: replaces the items, counts one change and
    // announces it.
    void setContent(std::vector<std::shared_ptr<MemoryPasteboardItem>> items);
    // One item from (type, bytes) pairs; returns it so its reads can be inspected.
    std::shared_ptr<MemoryPasteboardItem> setContent(const std::vector<PasteboardEntry>& entries);

    void setChangeCount(qint64 count) { m_changeCount = count; }
    void setItems(std::vector<std::shared_ptr<MemoryPasteboardItem>> items) { m_items = std::move(items); }
    const std::vector<std::shared_ptr<MemoryPasteboardItem>>& memoryItems() const { return m_items; }

    void setLastReadTimedOut(bool timedOut) { m_lastReadTimedOut = timedOut; }
    bool changeIsLateAnswer() const override { return m_lateAnswerChange == m_changeCount; }
    // The owner that did not answer answers now: its content, unchanged, is
    // announced once more as a change of its own.
    void answerLate();
    // Makes writeItem fail (and leave the content alone) while set.
    void setWriteFails(bool fails) { m_writeFails = fails; }

    int writeCount() const { return m_writeCount; }
    int clearCount() const { return m_clearCount; }
    // The entries of the last successful write.
    const std::vector<PasteboardEntry>& lastWrittenEntries() const { return m_lastWritten; }

private:
    qint64 m_changeCount = 0;
    std::vector<std::shared_ptr<MemoryPasteboardItem>> m_items;
    std::vector<PasteboardEntry> m_lastWritten;
    int m_writeCount = 0;
    int m_clearCount = 0;
    bool m_lastReadTimedOut = false;
    qint64 m_lateAnswerChange = -1;
    bool m_writeFails = false;
    bool m_announcesChanges = false;
    qsizetype m_maximumReadBytes = std::numeric_limits<qsizetype>::max();
    int m_releaseCount = 0;
};

} // namespace vorlen::test
