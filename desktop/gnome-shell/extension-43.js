// The entry GNOME Shell 43 and 44 load: a script whose init() hands back the
// object the shell enables and disables.
/* exported init */
const {Gio, GLib, Meta, Shell, Clutter, St} = imports.gi;
const Main = imports.ui.main;
const PanelMenu = imports.ui.panelMenu;
const PopupMenu = imports.ui.popupMenu;
const ExtensionUtils = imports.misc.extensionUtils;
const Me = ExtensionUtils.getCurrentExtension();

function init() {
    const Vorlen = Me.imports.vorlen.makeVorlen({Gio, GLib, Meta, Shell, Clutter, St, Main, PanelMenu, PopupMenu});
    let vorlen = null;
    return {
        enable() {
            vorlen = new Vorlen(ExtensionUtils.getSettings(), Me.path);
            vorlen.enable();
        },
        disable() {
            vorlen.disable();
            vorlen = null;
        },
    };
}
