#include "capture/ClipboardWriter.h"

#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "model/TextDecoding.h"
#include "platform/PasteboardTypes.h"

#include <QStringEncoder>
#include <QUrl>

namespace vorlen {

namespace {

QString generalStringTarget()
{
    // Plain UTF-8 text; the clipboard adds the other names X11 programs ask for.
    return QStringLiteral("text/plain;charset=utf-8");
}

// A text as the bytes a target carries: stored text is UTF-8 whatever target
// it was read from, and a program asking for Latin-1 STRING or UTF-16 must get
// those encodings back.
QByteArray encodeForTarget(const QString& target, const QString& text)
{
    if (target == QLatin1String("STRING") || target == QLatin1String("TEXT") || target == QLatin1String("COMPOUND_TEXT"))
        return text.toLatin1();
    const QString lower = target.toLower().remove(u' ');
    if (lower.startsWith(QLatin1String("text/")) && lower.contains(QLatin1String("charset=utf-16"))) {
        QStringEncoder encoder(QStringConverter::Utf16, QStringConverter::Flag::WriteBom);
        return encoder.encode(text);
    }
    return text.toUtf8();
}

// Entries of one item, in first-set order; a later value for the same type
// replaces the earlier one.
class ItemEntries {
public:
    void set(const QString& type, const QByteArray& bytes)
    {
        for (auto& entry : m_entries) {
            if (entry.first == type) {
                entry.second = bytes;
                return;
            }
        }
        m_entries.emplace_back(type, bytes);
    }
    bool empty() const { return m_entries.empty(); }
    std::vector<PasteboardEntry> take() { return std::move(m_entries); }

private:
    std::vector<PasteboardEntry> m_entries;
};

// The URIs a stored file-URL payload names: one per line, comments, NULs and
// a file manager's "copy"/"cut" verb left out.
QStringList urisIn(const QString& text)
{
    QStringList uris;
    QString cleaned = text;
    cleaned.remove(QChar(0));
    for (const QString& line : cleaned.split(u'\n')) {
        const QString uri = line.trimmed();
        if (uri.isEmpty() || uri.startsWith(u'#') || uri == QLatin1String("copy") || uri == QLatin1String("cut"))
            continue;
        uris.append(uri);
    }
    return uris;
}

bool isRich(const QList<ClipRepresentation>& representations)
{
    for (const auto& representation : representations) {
        if (representation.role == ClipRepresentationRole::richText || representation.role == ClipRepresentationRole::html)
            return true;
    }
    return false;
}

// The stored forms (never the capture preview) split into the ones the
// clip's kind is about and all others, each in stored order.
struct SplitForms {
    QList<ClipRepresentation> kindForms;
    QList<ClipRepresentation> otherForms;
};

SplitForms splitForms(const ClipItem& clip)
{
    QList<ClipRepresentation> stored;
    for (const auto& representation : clip.representations()) {
        if (representation.typeIdentifier != PasteboardType::previewImage)
            stored.append(representation);
    }
    using Role = ClipRepresentationRole;
    QList<Role> kept;
    const QList<Role> richRoles { Role::plainText, Role::richText, Role::html };
    switch (clip.kind()) {
    case ClipKind::text:
        kept = isRich(stored) ? richRoles : QList<Role> { Role::plainText };
        break;
    case ClipKind::link:
        kept = { Role::plainText, Role::url };
        break;
    case ClipKind::image:
    case ClipKind::screenshot:
        kept = { Role::png, Role::tiff, Role::pdf, Role::svg };
        break;
    case ClipKind::file:
        kept = { Role::fileURL };
        break;
    case ClipKind::color:
        kept = { Role::plainText, Role::color };
        break;
    case ClipKind::richText:
        kept = richRoles;
        break;
    case ClipKind::unknown:
        if (!isRich(stored))
            return SplitForms { stored, {} };
        kept = richRoles;
        break;
    }
    SplitForms split;
    for (const auto& representation : stored)
        (kept.contains(representation.role) ? split.kindForms : split.otherForms).append(representation);
    return split;
}

} // namespace

Error ClipboardWriterError::noRepresentations()
{
    return Error { domain(), QStringLiteral("noRepresentations"),
        QStringLiteral("This clip does not contain a restorable representation.") };
}

Error ClipboardWriterError::writeFailed()
{
    return Error { domain(), QStringLiteral("writeFailed"), QStringLiteral("The clipboard could not be written.") };
}

ClipboardWriter::ClipboardWriter(std::shared_ptr<PayloadVault> vault)
    : m_vault(std::move(vault))
{
}

QList<ClipRepresentation> ClipboardWriter::representationsToWrite(const ClipItem& clip)
{
    // The kind's own forms lead; every other stored form follows, so that the
    // pasting program can pick the one it understands, as it could from the
    // original copy (a spreadsheet range pastes as text into a text field).
    SplitForms split = splitForms(clip);
    split.kindForms.append(split.otherForms);
    return split.kindForms;
}

Expected<std::optional<QString>> ClipboardWriter::plainText(const ClipItem& clip) const
{
    const SplitForms split = splitForms(clip);
    for (const auto& representation : split.kindForms + split.otherForms) {
        if (representation.role != ClipRepresentationRole::plainText)
            continue;
        const QByteArray bytes = VORLEN_TRY(m_vault->payloadData(representation.payload));
        if (auto text = decodeText(bytes))
            return repairMojibake(*text);
        break;
    }
    // A link stands in for text only where it is what the clip is: the file
    // address an image viewer adds to its copy is no text of the image.
    for (const auto& representation : split.kindForms) {
        if (representation.role != ClipRepresentationRole::url)
            continue;
        const QByteArray bytes = VORLEN_TRY(m_vault->payloadData(representation.payload));
        return decodeText(bytes);
    }
    return std::optional<QString> {};
}

std::vector<PasteboardEntry> ClipboardWriter::fileListEntries(const QStringList& uris)
{
    QByteArray uriList;
    QByteArray copied = "copy";
    QStringList texts;
    for (const QString& uri : uris) {
        uriList += uri.toUtf8() + "\r\n";
        copied += '\n' + uri.toUtf8();
        const QUrl url(uri);
        texts.append(url.isLocalFile() ? url.toLocalFile() : uri);
    }
    return {
        { QStringLiteral("text/uri-list"), uriList },
        { QStringLiteral("x-special/gnome-copied-files"), copied },
        { generalStringTarget(), texts.join(u'\n').toUtf8() },
    };
}

std::vector<PasteboardEntry> ClipboardWriter::plainTextEntries(const QString& text)
{
    return { PasteboardEntry { generalStringTarget(), text.toUtf8() } };
}

Expected<std::vector<PasteboardEntry>> ClipboardWriter::entriesToWrite(const ClipItem& clip, bool plainTextOnly) const
{
    ItemEntries entries;
    if (plainTextOnly) {
        const std::optional<QString> text = VORLEN_TRY(plainText(clip));
        if (text) {
            entries.set(generalStringTarget(), text->toUtf8());
            entries.set(PasteboardType::internalWriteMarker, "1");
            return entries.take();
        }
    }

    const QList<ClipRepresentation> representations = representationsToWrite(clip);
    // Every file of a copied file list goes back, not only the last, as one
    // file list where the first file stood.
    QStringList fileURIs;
    for (const auto& representation : representations) {
        if (representation.role != ClipRepresentationRole::fileURL)
            continue;
        const QByteArray bytes = VORLEN_TRY(m_vault->payloadData(representation.payload));
        if (const std::optional<QString> text = decodeText(bytes))
            fileURIs.append(urisIn(*text));
    }
    bool fileListWritten = false;
    for (const auto& representation : representations) {
        if (representation.role == ClipRepresentationRole::fileURL) {
            if (!fileListWritten && !fileURIs.isEmpty()) {
                for (const auto& [type, bytes] : fileListEntries(fileURIs))
                    entries.set(type, bytes);
            }
            fileListWritten = true;
            continue;
        }
        const QByteArray bytes = VORLEN_TRY(m_vault->payloadData(representation.payload));
        switch (representation.role) {
        case ClipRepresentationRole::plainText:
        case ClipRepresentationRole::url: {
            std::optional<QString> text = decodeText(bytes);
            if (!text)
                break;
            if (representation.role == ClipRepresentationRole::plainText)
                text = repairMojibake(*text);
            entries.set(representation.typeIdentifier, encodeForTarget(representation.typeIdentifier, *text));
            if (representation.role == ClipRepresentationRole::url)
                entries.set(generalStringTarget(), text->toUtf8());
            break;
        }
        default:
            entries.set(representation.typeIdentifier, bytes);
            break;
        }
    }
    if (entries.empty())
        return std::unexpected(ClipboardWriterError::noRepresentations());
    entries.set(PasteboardType::internalWriteMarker, "1");
    return entries.take();
}

Expected<void> ClipboardWriter::write(const ClipItem& clip, Pasteboard& pasteboard, bool plainTextOnly)
{
    const std::vector<PasteboardEntry> entries = VORLEN_TRY(entriesToWrite(clip, plainTextOnly));
    // Writing replaces the content in one step; clearing first would leave the
    // clipboard empty should the write fail.
    if (!pasteboard.writeItem(entries))
        return std::unexpected(ClipboardWriterError::writeFailed());
    return {};
}

} // namespace vorlen
