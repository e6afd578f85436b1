#pragma once

#include "ui/look/ColorScheme.h"

#include <QColor>
#include <QString>

namespace vorlen {

// What the rail area shows when no clip is displayed: a symbol, a title and
// a message, each chosen by the first row of its table that holds.
struct ShelfEmptyState {
    QString symbolName;
    QString title;
    QString message;

    struct Conditions {
        bool isSearchActive = false;
        bool isCapturePaused = false;
        bool isHistorySelected = true;
        QString selectedFolderName;
        bool isSyncEnabled = false;
    };
    static ShelfEmptyState make(const Conditions& conditions);

    static QColor symbolColor(ColorScheme scheme);
    static QColor titleColor(ColorScheme scheme);
    static QColor messageColor(ColorScheme scheme);
};

} // namespace vorlen
