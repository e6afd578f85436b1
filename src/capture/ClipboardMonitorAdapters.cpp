#include "capture/ClipboardMonitorAdapters.h"

#include "capture/ClipboardParser.h"
#include "model/UserPreferences.h"
#include "platform/Log.h"
#include "store/ClipStore.h"

namespace vorlen {

namespace {

// The store's error line is set through its own setter once that is open to
// its callers; until then the error still reaches the status line and the log.
template <class Store>
concept SettableErrorLine = requires(Store& store, const QString& message) { store.setLastErrorMessage(message); };

template <class Store>
void setErrorLine(Store& store, const QString& message)
{
    if constexpr (SettableErrorLine<Store>)
        store.setLastErrorMessage(message);
    else
        qCWarning(lcCapture) << "capture failed:" << message;
}

} // namespace

void ClipboardParserAdapter::setMaxPayloadBytes(qint64 bytes)
{
    m_parser.setMaxPayloadBytes(bytes);
}

Expected<std::optional<ParsedClip>> ClipboardParserAdapter::parse(Pasteboard& pasteboard, const SourceApplication& source)
{
    return m_parser.parse(pasteboard, source);
}

ClipInsertOutcome ClipStoreAdapter::insertCapturedClip(const ParsedClip& parsed)
{
    return m_store.insertCapturedClip(parsed);
}

void ClipStoreAdapter::deleteParsedPayloadFiles(const ParsedClip& parsed)
{
    m_store.deleteParsedPayloadFiles(parsed);
}

void ClipStoreAdapter::applyCapturedTitle(const QString& fingerprint, const QString& title)
{
    m_store.applyCapturedTitle(fingerprint, title);
}

void ClipStoreAdapter::setLastErrorMessage(const QString& message)
{
    setErrorLine(m_store, message);
}

bool UserPreferencesAdapter::capturePaused() const
{
    return m_preferences.capturePaused();
}

bool UserPreferencesAdapter::iCloudSyncEnabled() const
{
    return m_preferences.iCloudSyncEnabled();
}

bool UserPreferencesAdapter::sensitiveDetectionEnabled() const
{
    return m_preferences.sensitiveDetectionEnabled();
}

qint64 UserPreferencesAdapter::maxCapturedPayloadBytes() const
{
    return m_preferences.maxCapturedPayloadBytes();
}

} // namespace vorlen
