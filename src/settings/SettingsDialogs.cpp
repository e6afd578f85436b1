#include "settings/SettingsDialogs.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

#include <memory>

namespace vorlen {

namespace {

// A window manager cuts a title that is wider than the frame: a small dialog
// is made at least as wide as its title needs beside the frame's buttons.
// (A message box is as wide as its text, which repeats the title.)
void fitTitle(QWidget& dialog)
{
    const QFontMetrics metrics(dialog.font());
    const int needed = int(metrics.horizontalAdvance(dialog.windowTitle()) * 1.3) + metrics.height() * 9;
    dialog.setMinimumWidth(std::max(dialog.minimumWidth(), needed));
}

} // namespace

QWidget* WidgetSettingsDialogs::makeConfirmationBox(const SettingsConfirmation& confirmation, QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setWindowTitle(confirmation.title);
    box->setText(confirmation.title);
    box->setInformativeText(confirmation.message);
    box->setIcon(confirmation.isDestructive ? QMessageBox::Warning : QMessageBox::Question);
    QPushButton* confirm = box->addButton(confirmation.confirmTitle,
        confirmation.isDestructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // A stray Return must not clear anything: the safe answer is the default.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    confirm->setObjectName(QStringLiteral("confirm"));
    return box;
}

bool WidgetSettingsDialogs::confirm(const SettingsConfirmation& confirmation)
{
    std::unique_ptr<QMessageBox> box(static_cast<QMessageBox*>(makeConfirmationBox(confirmation, m_parent)));
    box->exec();
    return box->clickedButton() && box->clickedButton()->objectName() == QLatin1String("confirm");
}

std::optional<QString> WidgetSettingsDialogs::chooseFolder(const QString& title, const QString& startFolder)
{
    const QString folder = QFileDialog::getExistingDirectory(m_parent, title, startFolder);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

std::optional<QString> WidgetSettingsDialogs::chooseFileToSave(const QString& title, const QString& suggestedPath)
{
    const QString path = QFileDialog::getSaveFileName(m_parent, title, suggestedPath,
        QStringLiteral("Vorlen sync keys (*.vorlenkey);;All files (*)"));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> WidgetSettingsDialogs::chooseFileToOpen(const QString& title, const QString& startFolder)
{
    const QString path = QFileDialog::getOpenFileName(m_parent, title, startFolder,
        QStringLiteral("Vorlen sync keys (*.vorlenkey);;All files (*)"));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> WidgetSettingsDialogs::askPassphrase(const QString& title, const QString& label)
{
    QInputDialog dialog(m_parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setTextEchoMode(QLineEdit::Password);
    fitTitle(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

QWidget* WidgetSettingsDialogs::makeApplicationPicker(const QList<DesktopEntry>& applications, QWidget* parent)
{
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(QStringLiteral("Choose Applications"));
    dialog->resize(420, 480);
    auto* layout = new QVBoxLayout(dialog);
    auto* message = new QLabel(QStringLiteral("Vorlen will ignore clipboard changes made by the selected apps."));
    message->setWordWrap(true);
    layout->addWidget(message);
    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("applications"));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setIconSize(QSize(24, 24));
    list->setAccessibleName(QStringLiteral("Installed applications"));
    QList<DesktopEntry> sorted = applications;
    std::stable_sort(sorted.begin(), sorted.end(), [](const DesktopEntry& a, const DesktopEntry& b) {
        return QString::localeAwareCompare(a.name.toCaseFolded(), b.name.toCaseFolded()) < 0;
    });
    // An application without an icon of its own shows the generic one, so
    // that every name starts at the same place.
    QIcon generic = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    if (generic.isNull()) {
        QPixmap blank(list->iconSize());
        blank.fill(Qt::transparent);
        generic = QIcon(blank);
    }
    for (const DesktopEntry& entry : sorted) {
        QIcon icon = desktopEntryIcon(entry);
        // A theme gives an icon for any name; one it does not have comes in no size.
        const bool themed = !QFileInfo(entry.icon).isAbsolute();
        if (icon.isNull() || (themed && icon.availableSizes().isEmpty()))
            icon = generic;
        auto* item = new QListWidgetItem(icon, entry.name.isEmpty() ? entry.id : entry.name, list);
        item->setData(Qt::UserRole, entry.id);
        item->setToolTip(entry.id);
    }
    layout->addWidget(list, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    QPushButton* ignore = buttons->addButton(QStringLiteral("Ignore"), QDialogButtonBox::AcceptRole);
    ignore->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    return dialog;
}

std::optional<QStringList> WidgetSettingsDialogs::chooseApplications(const QList<DesktopEntry>& applications)
{
    std::unique_ptr<QDialog> dialog(static_cast<QDialog*>(makeApplicationPicker(applications, m_parent)));
    if (dialog->exec() != QDialog::Accepted)
        return std::nullopt;
    QStringList identifiers;
    const auto* list = dialog->findChild<QListWidget*>(QStringLiteral("applications"));
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem* item = list->item(row);
        if (item->isSelected())
            identifiers.append(item->data(Qt::UserRole).toString());
    }
    return identifiers;
}

} // namespace vorlen
