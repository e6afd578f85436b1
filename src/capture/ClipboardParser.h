#pragma once

#include "model/ClipFingerprinting.h"
#include "model/ClipKind.h"
#include "model/ParsedClip.h"
#include "platform/Error.h"
#include "platform/Pasteboard.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorlen {

class PayloadVault;

// The parser's errors, as Error values of the domain "ClipboardParserError".
struct ClipboardParserError {
    static QString domain() { return QStringLiteral("ClipboardParserError"); }
    // "Skipped large clipboard data over 50 MB."
    static Error payloadTooLarge(qint64 limit);
    // "This clipboard type cannot be saved."
    static Error unsupportedPasteboard();
};

// Turns what is on the clipboard into one ParsedClip: picks the targets worth
// keeping, reads each once (normalising text), gives each a role, drops
// duplicates, enforces the size limit, seals every kept payload into the
// vault, adds a small preview for image files and for images too large to
// keep, and works out kind, titles, pixel size, byte count and fingerprint.
// Nothing reaches the database here: the store inserts the clip, or deletes
// its payload files again.
class ClipboardParser final {
public:
    static constexpr qint64 defaultMaxPayloadBytes = 50'000'000;
    static constexpr int defaultMaxPreviewPixelSize = 560;
    // No decoded image, preview or conversion may need more than this.
    static constexpr int imageAllocationLimitMegabytes = 256;
    // Images declaring more pixels than this get no preview.
    static constexpr qint64 maxPreviewSourcePixels = 256'000'000;

    explicit ClipboardParser(std::shared_ptr<PayloadVault> vault, qint64 maxPayloadBytes = defaultMaxPayloadBytes,
        int maxPreviewPixelSize = defaultMaxPreviewPixelSize);

    const std::shared_ptr<PayloadVault>& vault() const { return m_vault; }
    qint64 maxPayloadBytes() const { return m_maxPayloadBytes; }
    // The monitor sets it from the preferences before every capture pass.
    void setMaxPayloadBytes(qint64 bytes) { m_maxPayloadBytes = bytes; }
    int maxPreviewPixelSize() const { return m_maxPreviewPixelSize; }

    // A parsed clip; nothing when nothing on the clipboard can be kept; the
    // size-limit error when everything was too large; a vault error when
    // sealing failed (payloads sealed earlier in the call are removed again).
    // read(), then sealing() run at once.
    Expected<std::optional<ParsedClip>> parse(Pasteboard& pasteboard, const SourceApplication& source);
    Expected<std::optional<ParsedClip>> parse(const std::vector<std::shared_ptr<PasteboardItem>>& items,
        const SourceApplication& source);

    // One pasteboard type of an item, with the offered targets that may stand
    // for it, tried in order until one gives data.
    struct TypeCandidate {
        QString type;
        QStringList targets;
        // A raster format other than PNG and TIFF, kept as PNG.
        bool convertsToPNG = false;

        friend bool operator==(const TypeCandidate&, const TypeCandidate&) = default;
    };
    // What one type of an item gave: the target that answered and the bytes,
    // one chunk per file for a file list.
    struct TypeData {
        QString type;
        QString target;
        QList<QByteArray> chunks;
    };

    // What a parse read from the clipboard, with the limit it was read under.
    struct ReadContent {
        std::vector<TypeData> types;
        // Some target was not read for its size.
        bool exceededReadLimit = false;
        qint64 maxPayloadBytes = defaultMaxPayloadBytes;
        qint64 byteCount = 0;
    };
    // The first half of a parse: the targets worth keeping, read once each.
    // Where the clipboard is read (the main thread: its owner answers there).
    ReadContent read(const std::vector<std::shared_ptr<PasteboardItem>>& items) const;
    // The second half: roles, fingerprint, titles, previews and the sealed
    // payloads. It touches neither the clipboard nor the parser, so it may
    // run on any thread, after the parser is gone.
    using Sealing = std::function<Expected<std::optional<ParsedClip>>()>;
    Sealing sealing(ReadContent content, SourceApplication source) const;

    // The types of an item worth reading, in the fixed order: file URLs,
    // images (PNG, else TIFF, else another raster format), PDF, SVG, HTML,
    // RTF, text (UTF-8 targets only when any is offered), colour; when none
    // of these is offered, every standard MIME target in the item's order
    // (none when the clipboard left some of the item's types out).
    static QList<TypeCandidate> preferredTypes(const PasteboardItem& item);
    // Reads one candidate, each target at most once; nothing when no target
    // gives data.
    static std::optional<TypeData> readTypeData(PasteboardItem& item, const TypeCandidate& candidate);
    static ClipRepresentationRole roleForType(const QString& type, const QString& target, const QByteArray& bytes);
    static QString payloadFileExtension(ClipRepresentationRole role, const QString& target);
    static std::optional<QString> suggestedFilename(ClipRepresentationRole role, const QByteArray& bytes);

    // PNG previews of at most `maxPreviewPixelSize` on the longer side.
    std::optional<QByteArray> makePreview(const QByteArray& imageBytes) const;
    std::optional<QByteArray> makePreview(const QUrl& fileURL) const;

    // The duplicate key's operations; the store uses the same free functions.
    static QString normalizedText(const QString& text) { return vorlen::normalizedText(text); }
    static QByteArray fingerprintComponent(ClipRepresentationRole role, const QByteArray& bytes)
    {
        return vorlen::fingerprintComponent(role, bytes);
    }
    static QString makeFingerprint(const QList<QByteArray>& components) { return vorlen::makeFingerprint(components); }
    static std::optional<QString> textFingerprintComponent(ClipRepresentationRole role, const QByteArray& bytes)
    {
        return vorlen::textFingerprintComponent(role, bytes);
    }
    // The fingerprint a capture gives to `text` written as the general string type alone.
    static QString plainTextFingerprint(const QString& text);

    // Fault injection: called before every seal; an error returned here ends
    // the parse as a failing vault would.
    using SealCheck = std::function<std::optional<Error>(const QByteArray& bytes, const QString& fileExtension)>;
    void setSealCheck(SealCheck check) { m_sealCheck = std::move(check); }

private:
    std::shared_ptr<PayloadVault> m_vault;
    qint64 m_maxPayloadBytes;
    int m_maxPreviewPixelSize;
    SealCheck m_sealCheck;
};

} // namespace vorlen
