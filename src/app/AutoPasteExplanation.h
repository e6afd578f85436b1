#pragma once

#include <QMessageBox>

namespace vorlen {

// What the program says where the other desktop sends the user to grant a
// permission: auto-paste needs none where it works at all (X11, and Wayland
// compositors with a virtual keyboard), and elsewhere it cannot work. A plain message window, not modal, so the onboarding and settings
// windows stay usable beside it.
class AutoPasteExplanation final : public QMessageBox {
    Q_OBJECT
public:
    explicit AutoPasteExplanation(QWidget* parent = nullptr);

    static QString identifier() { return QStringLiteral("com.kelmora.Vorlen.autoPasteExplanation"); }
    static QString title();
    static QString heading();
    static QString explanation();
};

} // namespace vorlen
