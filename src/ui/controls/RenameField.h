#pragma once

#include "ui/look/SystemFont.h"

#include <QColor>
#include <QLineEdit>

namespace vorlen {

// A one-line field for renaming in place (a card's title, a folder's name):
// Return commits, Escape cancels, and losing the keyboard while still editing
// commits. Each edit ends once: after committed() or cancelled() the field is
// idle until begin() is called again, so removing it afterwards commits nothing.
class RenameField final : public QLineEdit {
    Q_OBJECT
public:
    // `font` in design units; the field follows its window's design scale.
    explicit RenameField(SystemFont font, QColor textColor, QWidget* parent = nullptr);

    // Starts an edit of `text`; the field takes the keyboard once the event
    // loop has turned (it may only just have been shown).
    void begin(const QString& text);
    bool isEditing() const { return m_isEditing; }
    // Ends the edit without a signal (the owner ended it).
    void end() { m_isEditing = false; }

signals:
    // The text trimmed of white space and line breaks; possibly empty.
    void committed(const QString& text);
    void cancelled();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    void commit();
    void applyScale();

    SystemFont m_font;
    bool m_isEditing = false;
    bool m_selectsOnFocus = false;
};

} // namespace vorlen
