#pragma once

#include "cards/CodeHighlighter.h"

#include <QAbstractScrollArea>
#include <QList>

namespace vorlen {

// The preview popover's code: numbered, wrapped and coloured rows, 19 high,
// in a vertical scroll view. Only the rows in view are highlighted and
// drawn, so a long file scrolls as lightly as a short one.
class CodeListView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit CodeListView(QList<CodePreviewRow> rows, QWidget* parent = nullptr);

    const QList<CodePreviewRow>& rows() const { return m_rows; }
    // Where a character of a row is drawn, on screen (the monospaced text
    // column; rows scrolled away lie above or below the view).
    QRect characterRect(qsizetype row, qsizetype column) const;

    static constexpr double rowHeight = 19;
    static constexpr double padding = 12;
    static constexpr double numberWidth = 26;
    static constexpr double numberSpacing = 10;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void updateScrollRange();

    QList<CodePreviewRow> m_rows;
};

} // namespace vorlen
