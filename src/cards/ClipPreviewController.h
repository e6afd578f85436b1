#pragma once

#include "cards/CardInputs.h"

#include <QString>
#include <QUrl>

#include <optional>

class QKeyEvent;

namespace vorlen {

// The body of a clip's preview popover, first match in this order.
enum class ClipPreviewBody { map, link, video, file, code, picture, color, text };

QString rawValue(ClipPreviewBody body);

// Which body the clip's preview shows.
ClipPreviewBody clipPreviewBody(const CardInputs& inputs);
// The symbol before the preview's title.
QString clipPreviewHeaderSymbol(const CardInputs& inputs);
// The file a file clip's preview shows: the thumbnail service's URL, else
// the presentation's.
std::optional<QUrl> previewFileURL(const CardInputs& inputs);
// A file whose extension names a video type, or one of the usual video extensions.
bool isVideoFile(const QUrl& url);
// The file's path (the thumbnail service's URL, else the presentation's),
// else the clip's subtitle, else "File".
QString filePathText(const CardInputs& inputs);
// Music services whose artwork is square and fills the link picture.
bool isSquareArtworkHost(const std::optional<QUrl>& url);
// The text body's text: the full text when it says anything, else the card's text.
QString previewBodyText(const CardInputs& inputs);
// What a screen reader reads of the preview: the whole text of a text or
// code body; for the others the words beside the picture (a file's path, a
// link's title and address, a colour, a picture's size).
QString previewSpokenText(const CardInputs& inputs);

// What a card's preview shows and how it answers the keyboard and a screen
// reader, decided apart from any window: the view builds and paints from it.
class ClipPreviewController {
public:
    explicit ClipPreviewController(CardInputs inputs);

    const CardInputs& inputs() const { return m_inputs; }
    ClipPreviewBody body() const { return m_body; }

    // A text body is read by its caret; the others are not entered.
    static bool hasCaretText(const CardInputs& inputs);
    bool hasCaretText() const { return m_hasCaretText; }
    // Opened, a preview without text of its own to enter (a picture, a link,
    // a file) takes the reader's focus, so that the reader reads it. A text
    // waits for Down; code keeps the keyboard on the card, and a reader
    // moved into it would read it as a text it was in, where no key moves.
    bool takesReaderFocusOnShow() const { return !m_hasCaretText && m_body != ClipPreviewBody::code; }
    // What a reader reads of it: `codeRows`, a code body's text as its rows
    // show it, when there is one; else the preview's spoken text.
    QString spokenText(const QString& codeRows = {}) const;

    // Where a key pressed while the preview shows goes.
    enum class KeyRoute {
        // Not the preview's: the window does with it what it would.
        window,
        // Into the text, which takes the keyboard.
        enterText,
        // Kept by the text's caret.
        caret,
        // Handed from the text to the card's window, as if pressed there.
        passOn,
    };
    // Pressed on the card's window: only Down, with no modifier, while no
    // control of the window holds the keyboard, enters a shown text.
    KeyRoute windowKey(int key, Qt::KeyboardModifiers modifiers, bool controlHasKeyboard, bool shown) const;
    // Pressed in the text: the caret keeps its moves (the arrows, Home, End
    // and the page keys, with Ctrl for words and Shift to select) and Ctrl+C;
    // every other key goes on to the card's window, so that its keys (Space,
    // Return, Tab, typing) keep acting.
    static KeyRoute textKey(const QKeyEvent& event);

private:
    CardInputs m_inputs;
    ClipPreviewBody m_body = ClipPreviewBody::text;
    bool m_hasCaretText = false;
};

} // namespace vorlen
