#pragma once

#include "cards/ClipCardActions.h"
#include "cards/ClipPreviewController.h"
#include "ui/accessibility/AccessibleText.h"
#include "ui/look/ColorScheme.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QKeyEvent;
class QPainter;
class QPlainTextEdit;

namespace vorlen {

class MapTileSource;

// The content of a card's preview popover: a header row (symbol and card
// title) over one body chosen by the clip. Built anew each time the popover
// opens or its card's content changes; it keeps no state of its own. Texts are
// selectable; a long text sits in a read-only plain-text view, which lays out
// lazily, so a clip of many megabytes opens without laying it all out.
class ClipPreviewPopoverView final : public QWidget {
    Q_OBJECT
public:
    ClipPreviewPopoverView(const CardInputs& inputs, const ClipCardServices& services, QWidget* parent = nullptr);
    ~ClipPreviewPopoverView() override;

    ClipPreviewBody body() const { return m_controller.body(); }
    const CardInputs& inputs() const { return m_controller.inputs(); }
    // The text body's view (or a file body's list of paths), none for other bodies.
    QPlainTextEdit* textView() const { return m_textView; }
    // The body's own widget (map, video, text or code view), none for painted bodies.
    QWidget* bodyWidget() const { return m_bodyWidget; }
    // False while a map body still waits for tiles.
    bool isBodySettled() const;

    // A text body is read by its caret. It opens with the keyboard left on
    // the card's window (`window`), whose keys move the selection as before;
    // Down pressed there with no control of the window holding the keyboard
    // (a key the shelf passes on) moves the keyboard into the text (the
    // popover must accept it when asked). There the arrows, Home, End and
    // the page keys, with Ctrl for words and Shift to select, move the
    // caret; Ctrl+C copies. Every other key is passed on to `window`, as if
    // pressed there, so its keys (Space, Return, Tab, typing) keep acting.
    bool hasCaretText() const { return m_controller.hasCaretText() && m_textView; }
    void shareKeysWith(QWidget* window);
    void takeKeyboard();
    bool textHasKeyboard() const;
    // Where the caret stands (0 without a text body), and placing it there.
    int caretPosition() const;
    void setCaretPosition(int position);

    // What a reader reviews of the preview as it shows: its text (a code
    // body's as its rows show it), where a character of it lies on screen
    // (the preview's frame for bodies without text of their own), and the
    // line it stands on as the text body wraps it (none where the text is
    // not laid out, or for other bodies: its paragraph then). Only text in
    // view is measured: text scrolled out of view lies just above or below it.
    QString spokenText() const;
    QRect spokenCharacterRect(int offset) const;
    std::optional<TextSegment> spokenLineAt(int offset) const;

    // 444 wide: 12 around a 420-wide column.
    static constexpr double width = 444;
    static constexpr double padding = 12;
    static constexpr double columnWidth = 420;

    QSize sizeHint() const override;

    // The panel behind a body: a rounded rectangle filled with the panel
    // colour (or not) and outlined.
    static QColor panelColor(ColorScheme scheme);
    static void paintPanel(QPainter& painter, const QRectF& rect, ColorScheme scheme, bool filled = true);
    // The text body's box: as tall as the text's lines and its padding, at
    // most 280 (the rest scrolls), so a line of text gets a box of a line.
    static double textBoxHeight(const QString& text, bool monospaced);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A painted part or a child widget at a frame in design units.
    struct Part {
        QRectF frame;
        std::function<void(QPainter&, const QRectF&)> paint;
        QWidget* widget = nullptr;
        // Labels: their font and how many lines the text may take.
        QString text;
        double fontSize = 0;
        int weight = 0;
        bool secondary = false;
        bool monospaced = false;
        int maxLines = 1;
    };
    void build(const ClipCardServices& services);
    // The map and video bodies live apart, beside the views they embed.
    void buildMap(MapTileSource* tiles, double top, double latitude, double longitude, const QString& address);
    void buildVideo(const QUrl& url, double top, const QString& title, const QString& detail);
    void buildLink(double top);
    void buildFile(double top, const ClipCardServices& services);
    void buildCode(double top);
    void buildText(double top);
    // A read-only, selectable text view without a frame or a base of its own.
    QPlainTextEdit* makeTextView();
    void addPainted(const QRectF& frame, std::function<void(QPainter&, const QRectF&)> paint);
    void addWidget(QWidget* widget, const QRectF& frame);
    // A selectable label of at most `maxLines` lines in `frame`'s width; returns its height.
    double addLabel(const QString& text, QPointF topLeft, double width, double size, int weight, bool secondary,
        int maxLines, bool monospaced = false);
    void layoutParts();


    ClipPreviewController m_controller;
    std::vector<Part> m_parts;
    double m_height = 0;
    QPlainTextEdit* m_textView = nullptr;
    QWidget* m_bodyWidget = nullptr;
    QPointer<QWidget> m_keysWindow;
    // A code body's rows as one text, and where each row begins in it.
    QString m_codeText;
    std::vector<int> m_codeRowStarts;
};

} // namespace vorlen
