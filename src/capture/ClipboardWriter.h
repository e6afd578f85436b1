#pragma once

#include "capture/ClipboardWriting.h"
#include "model/ClipRepresentation.h"
#include "platform/Pasteboard.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vorlen {

class PayloadVault;

// The writer's errors, as Error values of the domain "ClipboardWriterError".
struct ClipboardWriterError {
    static QString domain() { return QStringLiteral("ClipboardWriterError"); }
    // "This clip does not contain a restorable representation."
    static Error noRepresentations();
    // The clipboard refused the write (no display, or another program holds on to it).
    static Error writeFailed();
};

// Chooses which stored representations of a clip to write for its kind,
// reads their payloads from the vault and writes them as one item with the
// marker of our own writes, so that capture leaves it alone.
class ClipboardWriter final : public ClipboardWriting {
public:
    explicit ClipboardWriter(std::shared_ptr<PayloadVault> vault);

    Expected<void> write(const ClipItem& clip, Pasteboard& pasteboard, bool plainTextOnly) override;

    // The clip's plain text (its first plain-text representation, else its
    // first link when links are what the clip is about), or nothing.
    Expected<std::optional<QString>> plainText(const ClipItem& clip) const;
    // The representations to write: the forms of the clip's kind first, then
    // every other stored form, each group in stored order; never the capture
    // preview.
    static QList<ClipRepresentation> representationsToWrite(const ClipItem& clip);
    // The entries of the one item to write (marker included).
    Expected<std::vector<PasteboardEntry>> entriesToWrite(const ClipItem& clip, bool plainTextOnly) const;

    // What a file list is written as here: text/uri-list with every file,
    // x-special/gnome-copied-files ("copy" and the URIs) and the paths as text.
    static std::vector<PasteboardEntry> fileListEntries(const QStringList& uris);
    // `text` as a copy by any program: plain UTF-8, without our marker, so
    // capture takes it like every other copy.
    static std::vector<PasteboardEntry> plainTextEntries(const QString& text);

private:
    std::shared_ptr<PayloadVault> m_vault;
};

} // namespace vorlen
