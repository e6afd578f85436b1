#pragma once

#include "model/ClipCategory.h"

#include <QRectF>
#include <QWidget>

#include <optional>

namespace vorlen {

class FolderStripController;

enum class FolderDeleteConfirmationButtonRole { destructive, cancel };

// The look of the confirmation's two buttons, for the state they are in.
struct FolderDeleteConfirmationButtonStyle {
    FolderDeleteConfirmationButtonRole role = FolderDeleteConfirmationButtonRole::cancel;
    bool isLightAppearance = true;

    QColor foreground() const;
    QColor fill(bool isPressed, bool isHovering) const;
    QColor stroke(bool isHovering) const;
    static double scale(bool isPressed) { return isPressed ? 0.985 : 1; }
};

// The shelf overlay while a folder awaits deletion: a dimmed backdrop over
// the whole shelf and a 332-wide card that names the folder. It is modal: it
// holds the keyboard, Escape cancels, and a click on the backdrop cancels.
// Tab and the arrows take the keyboard to its buttons (Cancel first), where
// Return or Space presses the one that has it; until then Return and every
// other key do nothing.
class FolderDeleteConfirmation final : public QWidget {
    Q_OBJECT
public:
    static constexpr double cardWidth = 332;

    FolderDeleteConfirmation(FolderStripController& folders, QWidget* parent = nullptr);

    // In design units, for the widget's current size.
    QRectF cardFrame() const;
    QRectF deleteButtonFrame() const;
    QRectF cancelButtonFrame() const;
    static QString title(const ClipCategory& folder);
    static QString message();
    static QString buttonTitle(FolderDeleteConfirmationButtonRole role);
    FolderStripController& folders() const { return m_folders; }
    // The button the keyboard is on, none until Tab or an arrow.
    const std::optional<FolderDeleteConfirmationButtonRole>& keyboardButton() const { return m_keyboardButton; }
    // Presses a button, as a click on it does.
    void press(FolderDeleteConfirmationButtonRole role);

signals:
    void keyboardButtonChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    double contentHeight() const;
    double messageHeight() const;
    std::optional<FolderDeleteConfirmationButtonRole> buttonAt(QPointF point) const;

    void moveKeyboardButton();

    FolderStripController& m_folders;
    std::optional<FolderDeleteConfirmationButtonRole> m_keyboardButton;
    std::optional<FolderDeleteConfirmationButtonRole> m_hovered;
    std::optional<FolderDeleteConfirmationButtonRole> m_pressed;
    // The colour scheme when the card was built; the buttons keep it.
    bool m_isLightAppearance = true;
};

} // namespace vorlen
