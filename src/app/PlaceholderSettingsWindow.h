#pragma once

#include <QWidget>

namespace vorlen {

// Stands in for the settings window until it exists: it carries the window
// identifier the menu looks for and says where settings will appear.
class PlaceholderSettingsWindow final : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderSettingsWindow(QWidget* parent = nullptr);

    static QString identifier() { return QStringLiteral("com.kelmora.Vorlen.settings"); }
    // Brings the window forward and gives it the keyboard.
    void activate();
};

} // namespace vorlen
