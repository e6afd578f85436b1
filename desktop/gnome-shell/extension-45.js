// The entry GNOME Shell 45 and later load: an ES module whose default export
// the shell enables and disables.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import Shell from 'gi://Shell';
import Clutter from 'gi://Clutter';
import St from 'gi://St';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import * as PanelMenu from 'resource:///org/gnome/shell/ui/panelMenu.js';
import * as PopupMenu from 'resource:///org/gnome/shell/ui/popupMenu.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

import {makeVorlen} from './vorlen.js';

const Vorlen = makeVorlen({Gio, GLib, Meta, Shell, Clutter, St, Main, PanelMenu, PopupMenu});

export default class VorlenExtension extends Extension {
    enable() {
        this._vorlen = new Vorlen(this.getSettings(), this.path);
        this._vorlen.enable();
    }

    disable() {
        this._vorlen.disable();
        this._vorlen = null;
    }
}
