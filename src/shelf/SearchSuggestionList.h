#pragma once

#include "shelf/SearchTagSuggestion.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace vorlen {

class AccessibleSelectionAnnouncer;

// The suggestion list that opens above the search bar. It is a frameless
// window of its own, so it can reach over the rail and past the shelf's top,
// and it never takes the keyboard: typing stays in the search field while
// the pointer picks rows.
class SearchSuggestionList final : public QWidget {
    Q_OBJECT
public:
    // `anchor` is the search bar; the list follows its window's scale and colours.
    explicit SearchSuggestionList(QWidget* anchor);

    void setSuggestions(const QList<SearchTagSuggestion>& suggestions, const std::optional<QString>& highlightedID);
    const QList<SearchTagSuggestion>& suggestions() const { return m_suggestions; }
    QString highlightedID() const;

    // Shows the list above the anchor (or moves it there); hides it when empty.
    void present();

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
    // The panel inside the window, and a row's frame inside the panel's window.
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

private:
    int rowAt(QPointF designPoint) const;
    void followAnchor();

    QPointer<QWidget> m_anchor;
    QList<SearchTagSuggestion> m_suggestions;
    std::optional<QString> m_highlightedID;
    // Tells a screen reader which row is highlighted.
    AccessibleSelectionAnnouncer* m_announcer = nullptr;
};

} // namespace vorlen
