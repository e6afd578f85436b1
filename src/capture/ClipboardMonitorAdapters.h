/*
 * Binds the capture interfaces to the program's own objects, so the monitor depends on the
 * interfaces alone. Each adapter holds just a reference and keeps no state of its own, so the
 * wrapped object must outlive it.
 */
#pragma once

#include "capture/ClipboardMonitorServices.h"

namespace vorlen {

// Forward declarations suffice because the inline constructors only bind references; the calls
// that need the full types are in the source file.
class ClipboardParser;
class ClipIngest;
class UserPreferences;

// The monitor's services over the real parser, the store's ingest and the preferences.

class ClipboardParserAdapter final : public CaptureParsing {
public:
    explicit ClipboardParserAdapter(ClipboardParser& parser)
        : m_parser(parser)
    {
    }
    void setMaxPayloadBytes(qint64 bytes) override;
    ReadClipboard read(Pasteboard& pasteboard, const SourceApplication& source) override;

private:
    ClipboardParser& m_parser;
};

class ClipIngestAdapter final : public CaptureIngesting {
public:
    explicit ClipIngestAdapter(ClipIngest& ingest)
        : m_ingest(ingest)
    {
    }
    ClipInsertOutcome insertCapturedClip(const ParsedClip& parsed) override;
    void deleteParsedPayloadFiles(const ParsedClip& parsed) override;
    void applyCapturedTitle(const QString& fingerprint, const QString& title) override;
    void setLastErrorMessage(const QString& message) override;
    bool isDeletedContent(const QString& fingerprint) override;

private:
    ClipIngest& m_ingest;
};

class UserPreferencesAdapter final : public CapturePreferences {
public:
    // Takes the preferences as const, since capture only reads them. Nothing is cached here: each
    // getter asks the wrapped object again.
    explicit UserPreferencesAdapter(const UserPreferences& preferences)
        : m_preferences(preferences)
    {
    }
    bool capturePaused() const override;
    bool iCloudSyncEnabled() const override;
    bool sensitiveDetectionEnabled() const override;
    qint64 maxCapturedPayloadBytes() const override;

private:
    const UserPreferences& m_preferences;
};

} // namespace vorlen
