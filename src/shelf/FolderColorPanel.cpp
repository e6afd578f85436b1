/*
 * Shares one colour dialog among all coordinators and reports its colour changes to the one that
 * opened it last. attach() gives a coordinator a presenter, which calls show() with the starting
 * colour.
 */
#include "shelf/FolderColorPanel.h"

#include "shelf/FolderColorPanelCoordinator.h"

#include <QColorDialog>

namespace vorlen {

QColorDialog& FolderColorPanel::shared()
{
    static QPointer<QColorDialog> dialog;
    // The dialog is made on first use and made anew if it was destroyed, since the QPointer then
    // reads null.
    if (!dialog) {
        dialog = new QColorDialog();
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog->setOption(QColorDialog::DontUseNativeDialog, true);
        dialog->setOption(QColorDialog::ShowAlphaChannel, false);
        dialog->setOption(QColorDialog::NoButtons, true);
        dialog->setWindowTitle(QStringLiteral("Colors"));
    }
    return *dialog;
}

void FolderColorPanel::show(const QColor& initial, FolderColorPanelCoordinator& coordinator)
{
    QColorDialog& dialog = shared();
    // One receiver at a time: the latest opener's coordinator.
    QObject::disconnect(&dialog, &QColorDialog::currentColorChanged, nullptr, nullptr);
    {
        // Loading the starting colour is not a pick, so the dialog's signals are held back until
        // this scope ends.
        const QSignalBlocker quiet(&dialog);
        dialog.setCurrentColor(initial);
    }
    QPointer<FolderColorPanelCoordinator> target(&coordinator);
    // The coordinator is also the connection's context, so destroying it ends the connection.
    QObject::connect(&dialog, &QColorDialog::currentColorChanged, &coordinator, [target](const QColor& color) {
        if (target)
            target->colorPanelDidChangeColor(color);
    });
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
