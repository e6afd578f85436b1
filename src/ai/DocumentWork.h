#pragma once

#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

namespace vorlen {

// What reading one document's text may cost and has cost, and the way to stop
// it. Documents come from files anyone may have made, so work is charged as it
// is done rather than judged by what the file declares: an entry costs the
// buffer set aside for it and every byte the decoder takes in or gives out,
// whether the entry turns out good or not, and the long loops ask `isStopped`
// as they go. Belongs to one reading on one thread; `cancelled` is asked on
// that thread.
class DocumentWork final {
public:
    static constexpr qint64 unlimited = std::numeric_limits<qint64>::max();

    explicit DocumentWork(qint64 byteBudget = unlimited, std::function<bool()> cancelled = {})
        : m_byteBudget(byteBudget)
        , m_cancelled(std::move(cancelled))
    {
    }

    bool isCancelled() const { return m_cancelled && m_cancelled(); }
    bool isSpent() const { return m_chargedBytes > m_byteBudget; }
    bool isStopped() const { return isSpent() || isCancelled(); }

    qint64 byteBudget() const { return m_byteBudget; }
    qint64 remainingBytes() const { return std::max<qint64>(0, m_byteBudget - m_chargedBytes); }
    // Bytes charged to the budget so far.
    qint64 chargedBytes() const { return m_chargedBytes; }
    void charge(qint64 bytes) { m_chargedBytes += std::max<qint64>(0, bytes); }

    // Work of the decoder: per step, the larger of the bytes it took in and
    // gave out. Charged as well.
    qint64 decodedBytes() const { return m_decodedBytes; }
    void countDecoded(qint64 bytes)
    {
        m_decodedBytes += bytes;
        charge(bytes);
    }

    // The run scanner's work: characters its searches passed, and one per
    // comparison. Its searches never go back, so this stays within a small
    // multiple of the text it was given.
    qint64 scannedCharacters() const { return m_scannedCharacters; }
    void countScanned(qint64 characters) { m_scannedCharacters += characters; }

private:
    qint64 m_byteBudget;
    std::function<bool()> m_cancelled;
    qint64 m_chargedBytes = 0;
    qint64 m_decodedBytes = 0;
    qint64 m_scannedCharacters = 0;
};

} // namespace vorlen
