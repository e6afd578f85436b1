// The Clips Data, Folder Sync and Privacy pages.
#include "settings/SettingsPages.h"

#include "model/UserPreferences.h"
#include "settings/IgnoredAppRow.h"
#include "settings/panes/ClipsDataPaneController.h"
#include "settings/panes/PrivacyPaneController.h"
#include "settings/panes/SyncPaneController.h"
#include "settings/SettingsComponents.h"
#include "settings/SettingsStyle.h"
#include "settings/SettingsValueControls.h"
#include "ui/look/DesignScale.h"
#include "ui/controls/TamrixLimitMenu.h"

#include <QBoxLayout>
#include <QSlider>

namespace vorlen {

// The widgets are built once and afterwards kept current by the closures added to refreshers.
// Those closures hold bare pointers to widgets and a reference to the controller, so they must not
// run once either is gone. A changing value that is shown here but left out of the closures would
// keep the state it had when the page was built.
SettingsPage* makeClipsDataPage(ClipsDataPaneController& controller, SettingsRefreshers& refreshers)
{
    SettingsPage* page = makePaneShell(SettingsPane::clipsData);
    UserPreferences& preferences = controller.preferences();
    using P = UserPreferences;

    auto* history = new SettingsGlassSection(QStringLiteral("Clipboard History"), QStringLiteral("clock.arrow.circlepath"));
    // The binding pairs the preference's getter with its setter. The menu takes the two halves, so
    // the page keeps no copy of the limit that could fall out of step.
    const SettingsBinding<qint64> maxClips = bindPreference(preferences, &P::maxClips, &P::setMaxClips);
    auto* limit = new TamrixLimitMenu(historyLimitOptions(), true, maxClips.read, maxClips.write);
    limit->setAccessibleName(QStringLiteral("Clipboard History size"));
    // The slider is a widget with an accessible name of its own, and naming the menu does not name
    // it.
    limit->slider()->setAccessibleName(QStringLiteral("Clipboard History size"));
    history->addRow(new SettingsRow(QStringLiteral("History limit"), QStringLiteral("Only Clipboard History is trimmed."), limit));
    history->addDivider();
    const SettingsBinding<qint64> maxPayload
        = bindPreference(preferences, &P::maxCapturedPayloadBytes, &P::setMaxCapturedPayloadBytes);
    // The choices come from UserPreferences, which also has the setter for the pick, so there is
    // no second list of sizes here to keep in step.
    auto* payloadLimit = new PayloadLimitMenu(maxPayload.read, maxPayload.write, UserPreferences::payloadLimitChoices());
    history->addRow(new SettingsRow(QStringLiteral("Large clipboard limit"),
        QStringLiteral("Skip real clipboard bytes above this size. File copies stay lightweight because Vorlen stores "
                       "file references."),
        payloadLimit));
    history->addDivider();
    auto* clear = new SettingsButton(QStringLiteral("Clear"), QStringLiteral("trash"), SettingsButton::Style::destructive);
    // Heard alone, "Clear" would not say what goes.
    clear->setAccessibleName(QStringLiteral("Clear History"));
    // With the controller as receiver, Qt drops the connection when either the button or the
    // controller is destroyed. The page only passes the click on and deletes nothing itself.
    QObject::connect(clear, &QAbstractButton::clicked, &controller, &ClipsDataPaneController::requestClearHistory);
    history->addRow(new SettingsRow(QStringLiteral("Clear history"), QStringLiteral("Saved folders stay."), clear));
    refreshers.push_back([limit, payloadLimit] {
        limit->refresh();
        payloadLimit->refresh();
    });
    page->addContent(history);

    auto* storage = new SettingsGlassSection(QStringLiteral("Local storage"), QStringLiteral("internaldrive"));
    auto* used = new SettingsBadge(controller.storageUsageText());
    storage->addRow(new SettingsRow(QStringLiteral("Storage used"), QStringLiteral("Local encrypted payload files."), used));
    // The controller parameter is already a reference, so capturing it by reference binds to the
    // caller's object and not to this function's frame. The badge pointer is a local and has to be
    // captured by value.
    refreshers.push_back([&controller, used] { used->setText(controller.storageUsageText()); });
    page->addContent(storage);
    return page;
}

SettingsPage* makeSyncPage(SyncPaneController& controller, SettingsRefreshers& refreshers)
{
    SettingsPage* page = makePaneShell(SettingsPane::sync);
    UserPreferences& preferences = controller.preferences();

    auto* sync = new SettingsGlassSection(QStringLiteral("Secure folder sync"), QStringLiteral("icloud"));
    // This switch reads and writes through a binding the controller supplies, where the password
    // switch on the Privacy page is bound straight to its preference. A flip here therefore goes
    // by way of the controller.
    auto* toggle = new SettingsToggleRow(QStringLiteral("Enable Folder Sync"),
        QStringLiteral("Keep clips and folders in sync across your computers."),
        controller.switchBinding());
    sync->addRow(toggle);
    sync->addDivider();
    auto* chooseFolder = new SettingsButton(QStringLiteral("Choose…"), QStringLiteral("folder"), SettingsButton::Style::secondary);
    chooseFolder->setAccessibleName(QStringLiteral("Choose sync folder"));
    QObject::connect(chooseFolder, &QAbstractButton::clicked, &controller, &SyncPaneController::chooseSyncFolder);
    // The detail is left empty on purpose: the refresher below fills it, as it does for the
    // content row and its badge. Until that closure has run once, these texts are blank.
    auto* folder = new SettingsRow(QStringLiteral("Sync folder"), QString(), chooseFolder);
    sync->addRow(folder);
    sync->addDivider();
    auto* size = new SettingsBadge(QString());
    auto* content = new SettingsRow(QStringLiteral("Current clip content"), QString(), size);
    sync->addRow(content);
    // This divider is kept in a variable, unlike the others, because it has to be hidden together
    // with the Sync Now row. Left visible, it would stand directly against the divider that
    // follows that row.
    auto* syncNowDivider = new SettingsDivider;
    sync->addRow(syncNowDivider);
    auto* syncNowButton = new SettingsButton(QStringLiteral("Sync Now"), QStringLiteral("arrow.triangle.2.circlepath"),
        SettingsButton::Style::secondary);
    QObject::connect(syncNowButton, &QAbstractButton::clicked, &controller, &SyncPaneController::requestSyncNow);
    auto* syncNow = new SettingsRow(QStringLiteral("Sync now"),
        QStringLiteral("Download remote changes and upload pending clips, folders, and content."), syncNowButton);
    sync->addRow(syncNow);
    sync->addDivider();
    auto* exportButton = new SettingsButton(QStringLiteral("Export Sync Key…"), QString(), SettingsButton::Style::secondary);
    QObject::connect(exportButton, &QAbstractButton::clicked, &controller, &SyncPaneController::exportSyncKey);
    sync->addRow(new SettingsRow(QStringLiteral("Sync key"),
        QStringLiteral("Save the key as a file sealed with a passphrase, and carry it to your other computers."),
        exportButton));
    sync->addDivider();
    auto* importButton = new SettingsButton(QStringLiteral("Import Sync Key…"), QString(), SettingsButton::Style::secondary);
    QObject::connect(importButton, &QAbstractButton::clicked, &controller, &SyncPaneController::importSyncKey);
    sync->addRow(new SettingsRow(QStringLiteral("Key from another computer"),
        QStringLiteral("Open a key file exported on your other computer to read what it synced."), importButton));
    SettingsText* message = makeSettingsStatusText(QString());
    sync->addRow(message);
    // One closure updates everything on this page that can change, so the switch, the folder, the
    // status and the visibility of Sync Now are all read in the same pass.
    refreshers.push_back([&controller, &preferences, toggle, folder, size, content, syncNowDivider, syncNow,
                             message] {
        toggle->refresh();
        QString folderDetail = controller.syncFolderText();
        // A problem goes on a second line below the folder instead of replacing it: a folder text
        // of "A" with the problem "B" gives "A", a line break, then "B". With no problem the
        // folder text stands alone.
        if (const QString problem = controller.syncProblemText(); !problem.isEmpty())
            folderDetail += u'\n' + problem;
        folder->setDetail(folderDetail);
        content->setDetail(controller.syncStatusText());
        size->setText(controller.syncablePayloadText());
        // The row follows the stored preference and not the switch widget, so it shows what is in
        // force at the time of the refresh.
        const bool enabled = preferences.iCloudSyncEnabled();
        syncNowDivider->setVisible(enabled);
        syncNow->setVisible(enabled);
        // No message and an empty message are different here: visibility depends on whether the
        // optional holds a value, not on the length of the text. The colour is set on each pass,
        // so red from an earlier error does not stay on a later plain message.
        const std::optional<QString>& text = controller.syncCleanupMessage();
        message->setText(text.value_or(QString()));
        message->setColor(controller.syncMessageIsError() ? SystemColor::red : SystemColor::secondaryLabel);
        message->setVisible(text.has_value());
    });
    page->addContent(sync);

    auto* stores = new SettingsGlassSection(QStringLiteral("What sync stores"), QStringLiteral("lock.shield"));
    // The table's order is the order on the page. The texts are narrow literals, turned into
    // QString with fromUtf8 as the rows are made; a new entry needs no other change, since the
    // loop adds its divider too.
    const struct {
        const char* symbol;
        const char* title;
        const char* detail;
    } infos[] = {
        { "doc.on.clipboard", "Text, images, and saved clips",
            "Vorlen syncs full copied text and image payloads, existing history, saved cards, titles, previews, source "
            "app, dates, favorites, and folder assignments." },
        { "folder.fill", "Folders", "Folder names, colors, and order are stored with synced clip records." },
        { "doc.badge.arrow.up", "Copied files",
            "File and folder clips sync file references, not the file contents. Vorlen will not copy a large folder "
            "into the sync folder." },
        { "lock.fill", "Sync folder storage",
            "Vorlen stores clip metadata and content in the sync folder, sealed with your sync key." },
        { "key.fill", "Local storage",
            "Each computer keeps its own local copy so capture and paste work while offline. Turning sync off keeps "
            "that copy." },
    };
    // A divider is added before each row but the first, so the section neither starts nor ends
    // with one: five entries give four dividers.
    bool first = true;
    for (const auto& info : infos) {
        if (!first)
            stores->addDivider();
        first = false;
        stores->addRow(new SettingsInfoRow(QString::fromUtf8(info.symbol), SettingsInfoRow::IconStyle::standard,
            QString::fromUtf8(info.title), QString::fromUtf8(info.detail)));
    }
    page->addContent(stores);
    return page;
}

SettingsPage* makePrivacyPage(PrivacyPaneController& controller, SettingsRefreshers& refreshers)
{
    SettingsPage* page = makePaneShell(SettingsPane::privacy);
    UserPreferences& preferences = controller.preferences();

    auto* sensitive = new SettingsGlassSection(QStringLiteral("Sensitive content"), QStringLiteral("lock.shield"));
    auto* passwords = new SettingsToggleRow(QStringLiteral("Avoid saving passwords"),
        QStringLiteral("Skip passwords, tokens, and private keys."),
        bindPreference(
            preferences, &UserPreferences::sensitiveDetectionEnabled, &UserPreferences::setSensitiveDetectionEnabled));
    sensitive->addRow(passwords);
    page->addContent(sensitive);

    auto* ignored = new SettingsGlassSection(QStringLiteral("Ignored apps"), QStringLiteral("app.badge"));
    auto* add = new SettingsButton(QStringLiteral("Add"), QStringLiteral("plus"), SettingsButton::Style::primary);
    add->setProminent(true);
    add->setAccessibleName(QStringLiteral("Add ignored applications"));
    QObject::connect(add, &QAbstractButton::clicked, &controller, &PrivacyPaneController::chooseIgnoredApplications);
    ignored->addRow(new SettingsRow(QStringLiteral("Applications"), QStringLiteral("Do not save clips copied from these apps."), add));
    // The rows sit in a container of their own, so the refresher can empty and refill this layout
    // without touching the Add row above it or the message below it.
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    setDesignSpacing(*listLayout, *list, 8);
    ignored->addRow(list);
    SettingsText* message = makeSettingsStatusText(QString());
    ignored->addRow(message);
    // This remembers which rows the list was last built from. It is shared because it must outlive
    // this function, and because copies of the closure have to see the same list; the pointer also
    // lets a closure that is not mutable assign to it.
    auto shown = std::make_shared<QStringList>();
    refreshers.push_back([&controller, passwords, list, listLayout, message, shown] {
        passwords->refresh();
        const QList<IgnoredApplication> applications = controller.ignoredApplications();
        QStringList identifiers;
        // Each entry joins the identifier and the displayed name, so a changed name causes a
        // rebuild just as an added or removed app does. The line break keeps the two parts apart.
        for (const IgnoredApplication& app : applications)
            identifiers.append(app.bundleIdentifier + u'\n' + app.displayName);
        // Rebuilding only on a change spares the existing rows, and any focus in them, on ordinary
        // refreshes. The second test is for the first run with no ignored apps: both lists are
        // then empty and equal, yet the empty state still has to be added.
        if (identifiers != *shown || listLayout->isEmpty()) {
            *shown = identifiers;
            // takeAt only detaches an item and leaves both it and its widget to the caller. The
            // widget is deleted first because it is reached through the item; the loop ends when
            // takeAt returns null.
            while (QLayoutItem* item = listLayout->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            if (applications.isEmpty())
                listLayout->addWidget(new IgnoredAppsEmptyState);
            for (const IgnoredApplication& app : applications) {
                // The identifier is copied because app refers into a list local to this refresh,
                // which is gone by the time the row is clicked.
                const QString identifier = app.bundleIdentifier;
                listLayout->addWidget(new IgnoredAppRow(app, [&controller, identifier] {
                    // After the click's own handling: removing deletes this row.
                    QMetaObject::invokeMethod(&controller,
                        [&controller, identifier] { controller.removeIgnoredApplication(identifier); },
                        Qt::QueuedConnection);
                }));
            }
            // The rebuilt rows are new widgets, so the scale the list has now is applied again,
            // over its whole window. This is done only after a rebuild.
            DesignScale::set(*list->window(), DesignScale::of(*list));
        }
        const std::optional<QString>& text = controller.ignoredAppsMessage();
        message->setText(text.value_or(QString()));
        message->setVisible(text.has_value());
    });
    page->addContent(ignored);

    SettingsText* footer = makeSettingsStatusText(
        QStringLiteral("Clipboard payloads stay encrypted before they are stored locally or synced through the sync folder."));
    // The holder exists to give the footer its side margins, 4 on the left and on the right,
    // within the page's content.
    auto* footerHolder = new QWidget;
    auto* footerLayout = new QHBoxLayout(footerHolder);
    setDesignSpacing(*footerLayout, *footerHolder, 0, QMarginsF(4, 0, 4, 0));
    footerLayout->addWidget(footer);
    page->addContent(footerHolder);
    return page;
}

} // namespace vorlen
