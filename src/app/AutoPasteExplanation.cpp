/*
 * Builds the message box that explains when auto-paste works and when the user must paste by hand.
 * The constructor fills it from the static text functions, which can also be called without a
 * window.
 */
#include "app/AutoPasteExplanation.h"

#include "ui/windows/DialogTitle.h"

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
    // Runs last, when the title and texts it has to fit are set.
    fitDialogToTitle(*this);
}

QString AutoPasteExplanation::title()
{
    return tr("Auto-Paste");
}

QString AutoPasteExplanation::heading()
{
    return tr("Auto-paste needs no permission.");
}

QString AutoPasteExplanation::explanation()
{
    // The adjacent literals join into one string, which is also the key for its translation: any
    // change of wording needs the translations updated.
    return tr("In an X11 session Vorlen sends Ctrl+V through the X server's XTest extension, which X11 sessions "
              "offer without any grant. Under sway and the other wlroots compositors it types Ctrl+V through the "
              "compositor's virtual keyboard, which they offer to every program. Either way auto-paste works as "
              "soon as Vorlen runs.\n\n"
              "Other Wayland desktops let no program type into another's window: there Vorlen puts the clip on "
              "the clipboard, and you paste it yourself with Ctrl+V.");
}

} // namespace vorlen
