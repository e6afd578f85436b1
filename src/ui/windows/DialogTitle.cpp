#include "ui/windows/DialogTitle.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QWidget>

#include <algorithm>

namespace vorlen {

int dialogTitleWidth(const QWidget& dialog)
{
    // Frames set titles in a bold face of their own, often larger than the
    // dialog's text, beside an icon and three buttons.
    QFont font = dialog.font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    return int(metrics.horizontalAdvance(dialog.windowTitle()) * 1.3) + metrics.height() * 9;
}

void fitDialogToTitle(QWidget& dialog)
{
    const int needed = dialogTitleWidth(dialog);
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
            grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                grid->columnCount());
        }
        return;
    }
    dialog.setMinimumWidth(std::max(dialog.minimumWidth(), needed));
}

} // namespace vorlen
