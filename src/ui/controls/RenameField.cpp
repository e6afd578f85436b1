#include "ui/controls/RenameField.h"

#include "ui/accessibility/AccessibleText.h"
#include "ui/look/DesignScale.h"

#include <QKeyEvent>
#include <QPalette>
#include <QTimer>

namespace vorlen {

RenameField::RenameField(SystemFont font, QColor textColor, QWidget* parent)
    : QLineEdit(parent)
    , m_font(font)
{
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setPlaceholderText(QStringLiteral("Title"));
    setTextMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
    QPalette colors = palette();
    colors.setColor(QPalette::Base, Qt::transparent);
    colors.setColor(QPalette::Text, textColor);
    QColor placeholder = textColor;
    placeholder.setAlphaF(textColor.alphaF() * 0.55);
    colors.setColor(QPalette::PlaceholderText, placeholder);
    setPalette(colors);
    setAutoFillBackground(false);
    applyScale();
}

void RenameField::begin(const QString& text)
{
    m_isEditing = true;
    // The title is in the field, selected, before the field takes the
    // keyboard: a reader told of the focus once reads the field's name, the
    // title and that it is selected, in one go.
    const auto fill = [this, text] {
        setText(text);
        selectAll();
    };
    if (isVisible() && isActiveWindow())
        focusTextField(*this, Qt::OtherFocusReason, fill);
    else
        changeTextFieldQuietly(*this, fill);
    if (hasFocus())
        return;
    m_selectsOnFocus = true;
    QTimer::singleShot(0, this, [this] {
        if (m_isEditing && !hasFocus())
            focusTextField(*this, Qt::OtherFocusReason);
    });
}

void RenameField::commit()
{
    if (!m_isEditing)
        return;
    m_isEditing = false;
    emit committed(text().trimmed());
}

void RenameField::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        commit();
        event->accept();
        return;
    case Qt::Key_Escape:
        if (m_isEditing) {
            m_isEditing = false;
            emit cancelled();
        }
        event->accept();
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void RenameField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // The whole old title is selected, so typing replaces it.
    if (std::exchange(m_selectsOnFocus, false))
        selectAll();
}

void RenameField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // A context menu of the field's own takes the keyboard only for a moment.
    if (event->reason() != Qt::PopupFocusReason)
        commit();
}

bool RenameField::event(QEvent* event)
{
    if (event->type() == DesignScale::changeEvent())
        applyScale();
    return QLineEdit::event(event);
}

void RenameField::applyScale()
{
    const double scale = DesignScale::of(*this);
    setFont(SystemFont(m_font.size() * scale, m_font.weight(), m_font.design()).qfont());
}

} // namespace vorlen
