#pragma once

#include <QColor>
#include <QPointer>

class QColorDialog;

namespace vorlen {

class FolderColorPanelCoordinator;

// The one colour panel of the program: Qt's own (non-native) colour dialog,
// since a native one reports a colour only when it closes, and the folder
// colours apply while the user drags in the panel. No alpha: a folder colour
// is opaque. Nothing in the shelf closes it.
class FolderColorPanel final {
public:
    static QColorDialog& shared();
    // Shows the panel on `initial`, its changes going to `coordinator`.
    static void show(const QColor& initial, FolderColorPanelCoordinator& coordinator);
    // Lets `coordinator` open the panel through showCustomColorPanel.
    static void attach(FolderColorPanelCoordinator& coordinator);
};

} // namespace vorlen
