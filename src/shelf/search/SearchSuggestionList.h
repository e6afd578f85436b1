#pragma once

#include "shelf/search/SearchTagSuggestion.h"
#include "ui/motion/Motion.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace vorlen {

class AccessibleSelectionAnnouncer;

// The suggestion list that opens above the search bar. It is a frameless
// window of its own, so it can reach over the rail and past the shelf's top,
// and it never takes the keyboard: typing stays in the search field while
// the pointer picks rows. It opens and closes on a spring, rising from just
// below its place while it grows from its bottom edge, and a change of rows
// springs its height along.
class SearchSuggestionList final : public QWidget {
    Q_OBJECT
public:
    static constexpr MotionCurve spring = MotionCurve::spring(0.28, 0.86);

    // `anchor` is the search bar; the list follows its window's scale and colours.
    explicit SearchSuggestionList(QWidget* anchor, FrameTimer& frames = FrameTimer::shared());

    void setSuggestions(const QList<SearchTagSuggestion>& suggestions, const std::optional<QString>& highlightedID);
    const QList<SearchTagSuggestion>& suggestions() const { return m_suggestions; }
    QString highlightedID() const;
    // The highlighted row was chosen (Down, Up, the pointer), not just the
    // first of what the typing found.
    bool isHighlightChosen() const;

    // Shows the list above the anchor (or moves it there); hides it when empty.
    void present();
    // Closes the list: it fades away on its spring and then hides.
    void dismiss();
    // Whether the list is open (false from the moment it starts closing).
    bool isPresented() const { return m_presented && isVisible(); }
    // Fading out: the rows no longer answer the pointer.
    bool isClosing() const { return !m_presented && m_shown.isMoving(); }
    // How far the list is in: 0 closed, 1 in place (a spring may pass 1).
    double shownProgress() const { return m_shown.value(); }

    static constexpr double width = 300;
    static constexpr double rowHeight = 34;
    static constexpr double rowSpacing = 7;
    static constexpr double padding = 8;
    static constexpr double gap = 8;
    static constexpr double cornerRadius = 14;
    // Room around the panel for its shadow, in design units.
    static constexpr double shadowMargin = 26;
    // The panel's height for `rows` rows (0 for none).
    static double panelHeight(int rows);
    // The panel inside the window (at the height it has reached while it
    // springs), and a row's frame inside the panel's window.
    QRectF panelFrame() const;
    QRectF rowFrame(int index) const;

    QSize sizeHint() const override;

signals:
    void suggestionHovered(const QString& id);
    void suggestionChosen(const SearchTagSuggestion& suggestion);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int rowAt(QPointF designPoint) const;
    void followAnchor();

    QPointer<QWidget> m_anchor;
    QList<SearchTagSuggestion> m_suggestions;
    std::optional<QString> m_highlightedID;
    bool m_presented = false;
    MotionValue m_shown;
    MotionValue m_height;
    // The panel height the window is sized for: the larger end of a height change.
    double m_roomHeight = 0;
    // Tells a screen reader which row is highlighted.
    AccessibleSelectionAnnouncer* m_announcer = nullptr;
};

} // namespace vorlen
