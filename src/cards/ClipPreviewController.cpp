/*
 * Decides what a clip's preview shows, what a screen reader is told of it and where its keys go,
 * without touching a widget. clipPreviewBody() makes the central choice from the clip's kind,
 * presentation and thumbnail, and the spoken text and the caret rule both build on it. The
 * controller makes that choice once, in its constructor, and keeps it beside its own copy of the
 * inputs, so changed inputs need a new controller. Keys take two paths: windowKey() for those
 * pressed on the card's window, textKey() for those pressed inside the text.
 */
#include "cards/ClipPreviewController.h"

#include "cards/ClipCardPresentation.h"
#include "cards/ClipCardTexts.h"
#include "model/ClipItem.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeDatabase>

#include <utility>

namespace vorlen {

namespace {

const QStringList& videoExtensions()
{
    static const QStringList extensions { "mov", "mp4", "m4v", "avi", "mkv", "webm", "hevc", "3gp" };
    return extensions;
}

} // namespace

QString rawValue(ClipPreviewBody body)
{
    switch (body) {
    case ClipPreviewBody::map:
        return QStringLiteral("map");
    case ClipPreviewBody::link:
        return QStringLiteral("link");
    case ClipPreviewBody::video:
        return QStringLiteral("video");
    case ClipPreviewBody::file:
        return QStringLiteral("file");
    case ClipPreviewBody::code:
        return QStringLiteral("code");
    case ClipPreviewBody::picture:
        return QStringLiteral("picture");
    case ClipPreviewBody::color:
        return QStringLiteral("color");
    case ClipPreviewBody::text:
        break;
    }
    // Shared by the text case and by a value outside the enum.
    return QStringLiteral("text");
}

bool isVideoFile(const QUrl& url)
{
    const QString extension = QFileInfo(url.path()).suffix().toLower();
    if (extension.isEmpty())
        return false;
    static const QMimeDatabase database;
    // Matching by extension goes by the name alone, so the file is not read and need not exist;
    // "Trip.MOV" is looked up as "x.mov". An unknown extension still yields a valid generic type,
    // which is why the name is tested for "video/" too.
    const QMimeType type = database.mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    if (type.isValid() && type.name().startsWith(QLatin1String("video/")))
        return true;
    return videoExtensions().contains(extension);
}

std::optional<QUrl> previewFileURL(const CardInputs& inputs)
{
    if (inputs.fileURL)
        return inputs.fileURL;
    return inputs.presentation ? inputs.presentation->resolvedFileURL : std::nullopt;
}


ClipPreviewBody clipPreviewBody(const CardInputs& inputs)
{
    // Both the clip and the presentation are dereferenced unchecked here, so callers must make
    // sure that they are set.
    const ClipCardPresentation& p = *inputs.presentation;
    const ClipKind kind = inputs.clip->kind();
    // A Google map link with a coordinate skips the map and goes on through the tests below, where
    // a clip of kind link gets the link body.
    if (p.mapPreviewCoordinate && !p.isGoogleMapLink)
        return ClipPreviewBody::map;
    if (kind == ClipKind::link)
        return ClipPreviewBody::link;
    if (kind == ClipKind::file) {
        const std::optional<QUrl> url = previewFileURL(inputs);
        return url && isVideoFile(*url) ? ClipPreviewBody::video : ClipPreviewBody::file;
    }
    if (p.isCodePreview)
        return ClipPreviewBody::code;
    // Tested after links, files and code, so a thumbnail does not turn those into pictures, but
    // before colour, so a colour clip with a thumbnail shows the picture.
    if (!inputs.thumbnail.isNull())
        return ClipPreviewBody::picture;
    if (kind == ClipKind::color)
        return ClipPreviewBody::color;
    return ClipPreviewBody::text;
}

QString clipPreviewHeaderSymbol(const CardInputs& inputs)
{
    const ClipKind kind = inputs.clip->kind();
    // The order differs from clipPreviewBody(): here a thumbnail is tested before code, so a code
    // clip that has one gets "photo" above a code body.
    if (kind == ClipKind::file)
        return QStringLiteral("doc");
    if (inputs.presentation->isMapLink)
        return QStringLiteral("map");
    if (!inputs.thumbnail.isNull())
        return QStringLiteral("photo");
    if (kind == ClipKind::color)
        return QStringLiteral("eyedropper");
    if (inputs.presentation->isCodePreview)
        return QStringLiteral("curlybraces");
    return QStringLiteral("doc.text");
}

QString filePathText(const CardInputs& inputs)
{
    if (const std::optional<QUrl> url = previewFileURL(inputs))
        return url->path();
    const QString subtitle = inputs.clip->previewSubtitle();
    return subtitle.isEmpty() ? QStringLiteral("File") : subtitle;
}

bool isSquareArtworkHost(const std::optional<QUrl>& url)
{
    if (!url)
        return false;
    const QString host = url->host().toLower();
    if (host.isEmpty())
        return false;
    // Takes the domain itself or a name below it; the added dot keeps out hosts that merely end in
    // the same letters.
    const auto isOrUnder = [&host](const QString& domain) {
        return host == domain || host.endsWith(QLatin1Char('.') + domain);
    };
    return isOrUnder(QStringLiteral("music.youtube.com")) || isOrUnder(QStringLiteral("music.apple.com"))
        || host.endsWith(QLatin1String("spotify.com")) || host == QLatin1String("spotify.link")
        || host.endsWith(QLatin1String("soundcloud.com"));
}

QString previewBodyText(const CardInputs& inputs)
{
    // Trimming serves the test alone: text with something in it is returned with its own leading
    // and trailing space, while blank text falls back to the card's.
    if (inputs.fullTextPreview && !inputs.fullTextPreview->trimmed().isEmpty())
        return *inputs.fullTextPreview;
    return inputs.presentation->previewText;
}

QString previewSpokenText(const CardInputs& inputs)
{
    if (!inputs.clip || !inputs.presentation)
        return {};
    const ClipCardPresentation& p = *inputs.presentation;
    const ClipCardTexts texts(*inputs.clip, p, inputs.categories);
    QStringList parts;
    switch (clipPreviewBody(inputs)) {
    case ClipPreviewBody::text:
        return previewBodyText(inputs);
    case ClipPreviewBody::code:
        return p.previewText;
    case ClipPreviewBody::map:
        return p.previewText;
    case ClipPreviewBody::link:
        parts << texts.linkDisplayTitle() << texts.linkAddress();
        break;
    case ClipPreviewBody::file:
    case ClipPreviewBody::video:
        parts << p.fileDisplayName << filePathText(inputs);
        break;
    case ClipPreviewBody::color:
        parts << texts.colorWording();
        break;
    case ClipPreviewBody::picture:
        parts << texts.kindWord() << p.mediaDetailLabel.value_or(QString());
        break;
    }
    // Empty parts would leave stray commas, and a title equal to the address would be read twice:
    // "A", "", "A" becomes just "A".
    parts.removeAll(QString());
    parts.removeDuplicates();
    return parts.join(QStringLiteral(", "));
}

ClipPreviewController::ClipPreviewController(CardInputs inputs)
    : m_inputs(std::move(inputs))
{
    // Reads m_inputs, since the parameter has been moved from. Without a clip or a presentation
    // the body stays text, yet hasCaretText() is false, so there is no text to enter.
    if (m_inputs.clip && m_inputs.presentation)
        m_body = clipPreviewBody(m_inputs);
    m_hasCaretText = hasCaretText(m_inputs);
}

bool ClipPreviewController::hasCaretText(const CardInputs& inputs)
{
    // The two null tests must come first, because clipPreviewBody() dereferences both.
    return inputs.clip && inputs.presentation && clipPreviewBody(inputs) == ClipPreviewBody::text;
}

QString ClipPreviewController::spokenText(const QString& codeRows) const
{
    return m_body == ClipPreviewBody::code && !codeRows.isEmpty() ? codeRows : previewSpokenText(m_inputs);
}

ClipPreviewController::KeyRoute ClipPreviewController::windowKey(int key, Qt::KeyboardModifiers modifiers,
    bool controlHasKeyboard, bool shown) const
{
    // The keypad flag is ignored because some platforms set it on ordinary arrow keys. Any other
    // modifier leaves the key to the window, so Shift+Down does not enter the text.
    if (!m_hasCaretText || controlHasKeyboard || !shown || key != Qt::Key_Down || (modifiers & ~Qt::KeypadModifier))
        return KeyRoute::window;
    return KeyRoute::enterText;
}

ClipPreviewController::KeyRoute ClipPreviewController::textKey(const QKeyEvent& event)
{
    // Tested before the switch, where C and A would fall to the default and be passed on.
    if (event.matches(QKeySequence::Copy) || event.matches(QKeySequence::SelectAll))
        return KeyRoute::caret;
    // Alt and Meta with an arrow are the window's (moving a card), not the caret's.
    const Qt::KeyboardModifiers held = event.modifiers() & ~Qt::KeypadModifier;
    // Ctrl+Shift+Right gets past this test and reaches the caret; Alt+Right does not.
    if (held & ~(Qt::ShiftModifier | Qt::ControlModifier))
        return KeyRoute::passOn;
    switch (event.key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    // A modifier on its own is the start of a chord the caret may keep.
    case Qt::Key_Shift:
    case Qt::Key_Control:
        return KeyRoute::caret;
    default:
        return KeyRoute::passOn;
    }
}

} // namespace vorlen
