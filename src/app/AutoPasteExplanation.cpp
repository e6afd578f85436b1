#include "app/AutoPasteExplanation.h"

#include "ui/DialogTitle.h"

namespace vorlen {

AutoPasteExplanation::AutoPasteExplanation(QWidget* parent)
    : QMessageBox(parent)
{
    setObjectName(identifier());
    setWindowTitle(title());
    setIcon(QMessageBox::Information);
    setText(heading());
    setInformativeText(explanation());
    setStandardButtons(QMessageBox::Ok);
    setWindowModality(Qt::NonModal);
    fitDialogToTitle(*this);
}

QString AutoPasteExplanation::title()
{
    return tr("Auto-Paste");
}

QString AutoPasteExplanation::heading()
{
    return tr("Auto-paste needs no permission on X11.");
}

QString AutoPasteExplanation::explanation()
{
    return tr("Vorlen sends Ctrl+V through the X server's XTest extension, which X11 sessions offer without any "
              "grant, so auto-paste works as soon as Vorlen runs.\n\n"
              "Under Wayland, programs cannot send keystrokes to other windows: choose a clip, then paste it "
              "yourself with Ctrl+V.");
}

} // namespace vorlen
