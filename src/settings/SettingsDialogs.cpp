/*
 * Builds and runs the modal windows in which the settings ask the user something: confirmations,
 * file and folder choosers, a passphrase prompt and an application picker. The make functions
 * return a window that has not been opened, and the matching calls run it with exec, read the
 * answer and delete it before returning. A cancelled chooser gives no value, while a cancelled
 * confirmation or passphrase gives false. The passphrase prompt alone has a cycle of its own:
 * typing updates its state, OK starts the caller's work, and the end of that work either closes
 * the dialog or reopens it for another try.
 */
#include "settings/SettingsDialogs.h"

#include "sync/SyncKeyFile.h"
#include "ui/windows/DialogTitle.h"
#include "ui/look/SymbolIcons.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>

#include <memory>

namespace vorlen {

// The last value marks the question as destructive, which makeConfirmationBox turns into a warning
// icon and a destructive button role.
SettingsConfirmation SettingsConfirmation::clearHistory()
{
    return { QStringLiteral("Clear Clipboard History?"),
        QStringLiteral("This deletes clips in Clipboard History. Clips saved inside custom folders are not deleted."),
        QStringLiteral("Clear History"), true };
}

// Not marked destructive, since the text promises that local clips and the folder's data stay; the
// box then shows a question icon and an ordinary accept button.
SettingsConfirmation SettingsConfirmation::disableSync()
{
    return { QStringLiteral("Turn Off Folder Sync?"),
        QStringLiteral("Sync pauses on this computer. Existing local clips and the sync folder's data are preserved."),
        QStringLiteral("Turn Off Only"), false };
}

namespace {

// The key dialogs' passphrase: hidden fields, the rule a new passphrase must
// meet, and a busy line while the work it unlocks runs off the UI thread. A
// failure is shown here, and the user may try again or cancel.
class PassphraseDialog final : public QDialog {
public:
    PassphraseDialog(PassphraseRequest request, QWidget* parent)
        : QDialog(parent)
        , m_request(std::move(request))
    {
        setWindowTitle(m_request.title);
        setModal(true);
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(m_request.label);
        label->setWordWrap(true);
        layout->addWidget(label);
        m_passphrase = addField(QStringLiteral("passphrase"), QStringLiteral("Passphrase"), *layout);
        label->setBuddy(m_passphrase);
        // The second field exists only for a new passphrase. For an existing file m_repeat stays
        // null, so each use of it has to be guarded by isNew or by a null test.
        if (m_request.isNew)
            m_repeat = addField(QStringLiteral("repeat"), QStringLiteral("Passphrase again"), *layout);
        m_note = new QLabel;
        m_note->setObjectName(QStringLiteral("note"));
        m_note->setWordWrap(true);
        layout->addWidget(m_note);
        m_busy = new QWidget;
        auto* busyLayout = new QHBoxLayout(m_busy);
        busyLayout->setContentsMargins(0, 0, 0, 0);
        auto* progress = new QProgressBar;
        progress->setObjectName(QStringLiteral("busy"));
        // A range from 0 to 0 makes Qt show a moving bar without a percentage, as the work reports
        // no progress to this dialog.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMaximumWidth(120);
        progress->setAccessibleName(m_request.busyText);
        busyLayout->addWidget(progress);
        busyLayout->addWidget(new QLabel(m_request.busyText), 1);
        m_busy->hide();
        layout->addWidget(m_busy);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        m_ok = buttons->button(QDialogButtonBox::Ok);
        m_ok->setObjectName(QStringLiteral("ok"));
        m_ok->setText(m_request.isNew ? QStringLiteral("Export") : QStringLiteral("Open"));
        // Return in a field presses it only while it is enabled.
        m_ok->setDefault(true);
        // OK is wired to start and the button box's accepted signal is left unconnected, so
        // pressing OK does not close the dialog. Only finish accepts it, once the work has
        // succeeded.
        connect(m_ok, &QPushButton::clicked, this, &PassphraseDialog::start);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        // Return belongs to the passphrase, whichever button had the focus last.
        buttons->button(QDialogButtonBox::Cancel)->setAutoDefault(false);
        layout->addWidget(buttons);
        // Connected once, before any work starts; the same watcher serves every further try, each
        // of which gives it a new future.
        connect(&m_watcher, &QFutureWatcher<QString>::finished, this, &PassphraseDialog::finish);
        setMinimumWidth(380);
        fitDialogToTitle(*this);
        // This has to come last, because updateState uses the note, the OK button and, for a new
        // passphrase, the second field. It also leaves OK disabled from the start while the
        // passphrase is empty.
        updateState();
    }

private:
    QLineEdit* addField(const QString& name, const QString& accessibleName, QVBoxLayout& layout)
    {
        auto* field = new QLineEdit;
        field->setObjectName(name);
        field->setEchoMode(QLineEdit::Password);
        field->setAccessibleName(accessibleName);
        field->setPlaceholderText(accessibleName);
        // Any edit drops the last failure, so the note goes back to the rule for what is being
        // typed. Clearing a field from code counts as an edit too, which finish has to allow for.
        connect(field, &QLineEdit::textChanged, this, [this] {
            m_failure.clear();
            updateState();
        });
        layout.addWidget(field);
        return field;
    }

    // The fields are only made read-only: disabled, they would hand the focus
    // to Cancel, and the next Return would cancel.
    void setBusy(bool busy)
    {
        m_passphrase->setReadOnly(busy);
        if (m_repeat)
            m_repeat->setReadOnly(busy);
        m_busy->setVisible(busy);
        // The note and the busy line take turns, so an old message is not shown beside running
        // work.
        m_note->setVisible(!busy);
        updateState();
    }

    // Works out the note and the OK button afresh from the fields, the last failure and the
    // watcher, so it can be called after any change. For a new passphrase, weakness is reported
    // before a mismatch. A strong one with the second field still empty gives no note, yet OK
    // stays disabled because the two differ. For an existing file, any text that is not empty will
    // do.
    void updateState()
    {
        const QString passphrase = m_passphrase->text();
        QString note;
        bool acceptable = !passphrase.isEmpty();
        if (m_request.isNew) {
            const bool weak = SyncKeyFile::passphraseWeakness(passphrase).has_value();
            const bool differs = m_repeat->text() != passphrase;
            acceptable = !weak && !differs;
            if (weak)
                note = QStringLiteral("Use at least %1 characters. You type it again to import the key on your other computer.")
                           .arg(SyncKeyFile::minimumPassphraseLength);
            else if (differs && !m_repeat->text().isEmpty())
                note = QStringLiteral("The two passphrases differ.");
        }
        // A failure takes precedence over the rule's note and stays until the next edit.
        if (!m_failure.isEmpty())
            note = m_failure;
        m_note->setText(note);
        // Lightness runs from 0 to 255, so 128 is the middle: a window colour of 40 counts as dark
        // and gets the lighter red, one of 240 gets the deeper red.
        const bool isDark = palette().color(QPalette::Window).lightness() < 128;
        m_note->setStyleSheet(m_failure.isEmpty() ? QString()
                                                  : isDark ? QStringLiteral("color: #ff6961;") : QStringLiteral("color: #d70015;"));
        // While the work runs OK stays disabled, whatever the fields hold, so a second try cannot
        // start over the first.
        m_ok->setEnabled(acceptable && !m_watcher.isRunning());
    }

    void start()
    {
        // The enabled test repeats the button's own rule for any other caller, and an empty
        // attempt is skipped because calling an empty std::function throws.
        if (!m_ok->isEnabled() || !m_request.attempt)
            return;
        QString passphrase = m_passphrase->text();
        // The future is set before setBusy, because setBusy calls updateState, which asks the
        // watcher whether work is running. The watcher reports the end through the event loop, so
        // finish comes after setBusy even if the future is already done.
        m_watcher.setFuture(m_request.attempt(std::move(passphrase)));
        setBusy(true);
    }

    void finish()
    {
        // A cancelled future can end without a result, and asking for one would then be invalid,
        // so the count is checked first. An empty string means success, which is why cancellation
        // needs a text of its own.
        const QString failure = m_watcher.future().resultCount() > 0 ? m_watcher.result() : QStringLiteral("The work was cancelled.");
        m_passphrase->clear();
        if (m_repeat)
            m_repeat->clear();
        if (failure.isEmpty()) {
            accept();
            return;
        }
        // Set only after the fields are cleared, since clearing them fires textChanged and that
        // would wipe the failure. setBusy then calls updateState, which puts the text in the note.
        m_failure = failure;
        setBusy(false);
        m_passphrase->setFocus();
    }

    PassphraseRequest m_request;
    QLineEdit* m_passphrase = nullptr;
    QLineEdit* m_repeat = nullptr;
    QLabel* m_note = nullptr;
    QWidget* m_busy = nullptr;
    QPushButton* m_ok = nullptr;
    QString m_failure;
    QFutureWatcher<QString> m_watcher;
};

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
    fitDialogToTitle(*box);
    return box;
}

bool WidgetSettingsDialogs::confirm(const SettingsConfirmation& confirmation)
{
    std::unique_ptr<QMessageBox> box(static_cast<QMessageBox*>(makeConfirmationBox(confirmation, m_parent)));
    box->exec();
    // With buttons of its own, the box's exec value does not say which was pressed, so the clicked
    // button is checked by name. Escape counts as Cancel, and no clicked button at all also gives
    // false.
    return box->clickedButton() && box->clickedButton()->objectName() == QLatin1String("confirm");
}

std::optional<QString> WidgetSettingsDialogs::chooseFolder(const QString& title, const QString& startFolder)
{
    const QString folder = QFileDialog::getExistingDirectory(m_parent, title, startFolder);
    // Qt returns an empty string when the user cancels; the choosers turn that into no value, so a
    // caller never gets an empty path.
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

QDialog* WidgetSettingsDialogs::makePassphraseDialog(const PassphraseRequest& request, QWidget* parent)
{
    return new PassphraseDialog(request, parent);
}

bool WidgetSettingsDialogs::askPassphrase(const PassphraseRequest& request)
{
    std::unique_ptr<QDialog> dialog(makePassphraseDialog(request, m_parent));
    // exec returns only when finish accepts the dialog or the user rejects it. Failed tries in
    // between stay inside the dialog and are not reported to the caller.
    return dialog->exec() == QDialog::Accepted;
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
    // Sorts a copy by name, ignoring case and following the user's locale; entries whose names
    // compare equal keep the order they came in.
    std::stable_sort(sorted.begin(), sorted.end(), [](const DesktopEntry& a, const DesktopEntry& b) {
        return QString::localeAwareCompare(a.name.toCaseFolded(), b.name.toCaseFolded()) < 0;
    });
    // An application without an icon of its own shows the generic one, so
    // that every name starts at the same place.
    // A theme without it gets our own drawn one: a blank would read as a gap.
    // A package, not a rounded square, which in a list of choices would pass
    // for a check box; a grey that shows on light and dark lists alike.
    QIcon generic = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    if (generic.isNull() || generic.availableSizes().isEmpty())
        generic = SymbolIcons::icon(QStringLiteral("cube"), QColor(142, 142, 147));
    for (const DesktopEntry& entry : sorted) {
        // An absolute path names an image file, so the test for sizes is applied only to theme
        // names. An entry with no icon text counts as themed as well.
        QIcon icon = desktopEntryIcon(entry);
        // A theme gives an icon for any name; one it does not have comes in no size.
        const bool themed = !QFileInfo(entry.icon).isAbsolute();
        if (icon.isNull() || (themed && icon.availableSizes().isEmpty()))
            icon = generic;
        auto* item = new QListWidgetItem(icon, entry.name.isEmpty() ? entry.id : entry.name, list);
        // The row may show a name, but the id is what chooseApplications reads back from this
        // role, so the two functions must agree on it and on the list's object name.
        item->setData(Qt::UserRole, entry.id);
        item->setToolTip(entry.id);
    }
    layout->addWidget(list, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    QPushButton* ignore = buttons->addButton(QStringLiteral("Ignore"), QDialogButtonBox::AcceptRole);
    ignore->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // A double click also selects the row, so it accepts the dialog with that application picked.
    QObject::connect(list, &QListWidget::itemDoubleClicked, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    return dialog;
}

std::optional<QStringList> WidgetSettingsDialogs::chooseApplications(const QList<DesktopEntry>& applications)
{
    std::unique_ptr<QDialog> dialog(static_cast<QDialog*>(makeApplicationPicker(applications, m_parent)));
    if (dialog->exec() != QDialog::Accepted)
        return std::nullopt;
    // Accepting with nothing selected gives an empty list, which differs from the missing value
    // for a cancel. The ids follow the rows' sorted order, not the order of clicking.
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
