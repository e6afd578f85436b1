/*
 * Forwards the monitor's narrow capture interfaces to the parser, the ingest and the preferences.
 * Only the clipboard read does more than pass a call on: it splits a parse into reading now and a
 * function that finishes the work later.
 */
#include "capture/ClipboardMonitorAdapters.h"

#include "capture/ClipboardParser.h"
#include "model/UserPreferences.h"
#include "platform/Log.h"
#include "store/ClipIngest.h"

namespace vorlen {

void ClipboardParserAdapter::setMaxPayloadBytes(qint64 bytes)
{
    m_parser.setMaxPayloadBytes(bytes);
}

CaptureParsing::ReadClipboard ClipboardParserAdapter::read(Pasteboard& pasteboard, const SourceApplication& source)
{
    const auto items = pasteboard.items();
    // An empty clipboard is not an error: finish then gives no clip and the count is 0, so parse()
    // can call it without a check and the parser is not asked to read an empty list.
    if (items.empty())
        return { [] { return Expected<std::optional<ParsedClip>>(std::nullopt); }, 0 };
    ClipboardParser::ReadContent content = m_parser.read(items);
    // Taken before content is moved from on the next line; the braced list is evaluated left to
    // right, so reading it there would come after the move.
    const qint64 byteCount = content.byteCount;
    return { m_parser.sealing(std::move(content), source), byteCount };
}

ClipInsertOutcome ClipIngestAdapter::insertCapturedClip(const ParsedClip& parsed)
{
    return m_ingest.insertCapturedClip(parsed);
}

void ClipIngestAdapter::deleteParsedPayloadFiles(const ParsedClip& parsed)
{
    m_ingest.deleteParsedPayloadFiles(parsed);
}

void ClipIngestAdapter::applyCapturedTitle(const QString& fingerprint, const QString& title)
{
    m_ingest.applyCapturedTitle(fingerprint, title);
}

void ClipIngestAdapter::setLastErrorMessage(const QString& message)
{
    m_ingest.setLastErrorMessage(message);
}

bool ClipIngestAdapter::isDeletedContent(const QString& fingerprint)
{
    return m_ingest.isDeletedContent(fingerprint);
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
