#include "shelf/folders/FolderColorPanel.h"

#include "shelf/folders/FolderColorPanelCoordinator.h"
#include "ui/windows/WindowFit.h"

#include <QApplication>
#include <QColorDialog>
#include <QScreen>

namespace vorlen {

namespace {

// The window the panel was opened from, which has the keyboard back once the
// panel closes: the folder being edited takes Return again at once.
QPointer<QWidget>& opener()
{
    static QPointer<QWidget> window;
    return window;
}

} // namespace

QColorDialog& FolderColorPanel::shared()
{
    static QPointer<QColorDialog> dialog;
    if (!dialog) {
        dialog = new QColorDialog();
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog->setOption(QColorDialog::DontUseNativeDialog, true);
        dialog->setOption(QColorDialog::ShowAlphaChannel, false);
        dialog->setOption(QColorDialog::NoButtons, true);
        dialog->setWindowTitle(QStringLiteral("Colors"));
        QObject::connect(dialog, &QDialog::finished, dialog, [] {
            if (QWidget* window = opener(); window && window->isVisible())
                window->activateWindow();
        });
    }
    return *dialog;
}

void FolderColorPanel::show(const QColor& initial, FolderColorPanelCoordinator& coordinator)
{
    QColorDialog& dialog = shared();
    // One receiver at a time: the latest opener's coordinator.
    QObject::disconnect(&dialog, &QColorDialog::currentColorChanged, nullptr, nullptr);
    {
        const QSignalBlocker quiet(&dialog);
        dialog.setCurrentColor(initial);
    }
    QPointer<FolderColorPanelCoordinator> target(&coordinator);
    QObject::connect(&dialog, &QColorDialog::currentColorChanged, &coordinator, [target](const QColor& color) {
        if (target)
            target->colorPanelDidChangeColor(color);
    });
    if (QWidget* active = QApplication::activeWindow(); active && active != &dialog)
        opener() = active;
    // Opened from the shelf, on the shelf's screen.
    if (QWidget* from = opener(); from && from->screen() && !dialog.isVisible()) {
        dialog.adjustSize();
        WindowFit::centreOn(dialog, *from->screen());
    }
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
}

void FolderColorPanel::attach(FolderColorPanelCoordinator& coordinator)
{
    QPointer<FolderColorPanelCoordinator> target(&coordinator);
    coordinator.setPresenter([target](const QColor& initial) {
        if (target)
            show(initial, *target);
    });
}

} // namespace vorlen
