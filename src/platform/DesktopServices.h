#pragma once

#include "platform/ActiveWindowTracker.h"
#include "platform/DefaultsStore.h"
#include "platform/DesktopEntryCatalog.h"
#include "platform/DesktopSettings.h"
#include "platform/FloatingPanels.h"
#include "platform/FrontmostApplication.h"
#include "platform/GlobalPointerMonitor.h"
#include "platform/GlobalShortcuts.h"
#include "platform/KeyInjector.h"
#include "platform/Keychain.h"
#include "platform/LanguageModel.h"
#include "platform/LoginItem.h"
#include "platform/MemoryPressureSource.h"
#include "platform/PanelKeys.h"
#include "platform/Pasteboard.h"
#include "platform/ShellExtension.h"
#include "platform/TextRecognizer.h"
#include "platform/TrayAppearance.h"

#include <QString>

#include <memory>

namespace vorlen {

// Everything the program asks of the desktop, each behind its interface.
// makeDesktopServices fills it for the session (X11 or Wayland); the program
// entry owns it for the whole run.
struct DesktopServices {
    // First, so that it goes last: the shortcuts keep what the user recorded in it.
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<Pasteboard> pasteboard;
    // The PRIMARY selection, which xterm-like terminals paste from.
    std::unique_ptr<Pasteboard> primarySelection;
    std::unique_ptr<ActiveWindowTracker> activeWindows;
    // Clicks in other programs' windows, for the panels' outside-click dismissal.
    std::unique_ptr<GlobalPointerMonitor> pointerMonitor;
    // The paste helper's own keys, taken while it shows without the focus.
    std::unique_ptr<PanelKeys> panelKeys;
    // Where the floating panels go and how their keys come to them.
    std::unique_ptr<FloatingPanels> floatingPanels;
    // The installed applications; the frontmost application lookup and the
    // settings window's picker of ignored applications share it.
    std::shared_ptr<DesktopEntryCatalog> desktopEntries;
    std::unique_ptr<FrontmostApplication> frontmostApplication;
    std::unique_ptr<KeyInjector> keyInjector;
    std::unique_ptr<GlobalShortcuts> shortcuts;
    std::shared_ptr<Keychain> keychain;
    std::shared_ptr<LoginItem> loginItem;
    // The desktop's appearance settings (colour scheme, animations).
    std::unique_ptr<DesktopSettings> desktopSettings;
    // How the panel holding the tray icon wants its icons to look.
    std::unique_ptr<TrayAppearance> trayAppearance;
    // Tells the caches when memory runs short.
    std::unique_ptr<MemoryPressureSource> memoryPressure;
    // The AI actions' on-device model and the text recognizer their image
    // inputs go through. Shared: a run in flight keeps what it started with.
    std::shared_ptr<LanguageModel> languageModel;
    std::shared_ptr<const TextRecognizer> textRecognizer;
    // The program's extension in the desktop's shell, where the desktop
    // needs one (GNOME); none elsewhere.
    std::shared_ptr<ShellExtension> shellExtension;
    // What this desktop keeps the program from doing, in words for the user
    // (the first-run window shows them); empty where it keeps nothing.
    QString limitations;
    // The program's own desktop-file id, which is also what the frontmost
    // application lookup reports for the program's own windows.
    QString desktopID;
};

} // namespace vorlen
