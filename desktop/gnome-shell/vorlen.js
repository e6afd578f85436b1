// Vorlen's half inside GNOME Shell: it reports which window has the focus,
// types the paste keys when Vorlen asks, turns the shortcuts Vorlen records
// into the shell's keybindings and keeps an indicator in the top bar. Every
// decision stays in the program; this side only reports and obeys, and only
// the process that owns Vorlen's bus name may ask anything of it.
//
// One body for every shell version: the entry points hand it the shell's
// modules (`lib`), since GNOME 43-44 load scripts and 45 on load ES modules.

function makeVorlen(lib) {
    const {Gio, GLib, Meta, Shell, Clutter, St, Main, PanelMenu, PopupMenu} = lib;

    const PROGRAM_NAME = 'com.kelmora.Vorlen';
    const PROGRAM_PATH = '/com/kelmora/Vorlen/Shell';
    const PROGRAM_INTERFACE = 'com.kelmora.Vorlen.Shell';
    const OWN_PATH = '/com/kelmora/Vorlen/ShellExtension';
    const OWN_INTERFACE = `<node><interface name="com.kelmora.Vorlen.ShellExtension">
  <method name="Hello"><arg type="s" direction="out" name="version"/></method>
  <method name="Activate"><arg type="u" direction="in" name="window"/><arg type="b" direction="out" name="done"/></method>
  <method name="Paste"><arg type="u" direction="in" name="window"/><arg type="s" direction="in" name="keys"/><arg type="b" direction="out" name="typed"/></method>
  <method name="SetShortcut"><arg type="s" direction="in" name="name"/><arg type="s" direction="in" name="accelerator"/><arg type="b" direction="out" name="bound"/></method>
  <method name="SetIndicator"><arg type="s" direction="in" name="state"/><arg type="a(ss)" direction="in" name="items"/></method>
</interface></node>`;
    const VERSION = '1';

    // What one message may carry: a desktop id or window class is a short
    // name, a menu a handful of lines.
    const MAX_NAME = 255;
    const MAX_ACCELERATOR = 64;
    const MAX_MENU_ITEMS = 24;
    const MAX_LABEL = 128;
    // How long a paste waits for the window the user came from to get the
    // focus back, and then for the user to let go of the modifiers they hold.
    const FOCUS_WAIT_MS = 1500;
    const RELEASE_WAIT_MS = 2000;
    const WAIT_POLL_MS = 20;
    // Modifiers a hand holds down (not Caps Lock or Num Lock, which stay on).
    const HELD_MODIFIERS = Clutter.ModifierType.SHIFT_MASK | Clutter.ModifierType.CONTROL_MASK |
        Clutter.ModifierType.MOD1_MASK | Clutter.ModifierType.MOD3_MASK | Clutter.ModifierType.MOD4_MASK |
        Clutter.ModifierType.MOD5_MASK | Clutter.ModifierType.SUPER_MASK | Clutter.ModifierType.HYPER_MASK |
        Clutter.ModifierType.META_MASK;

    // The program's shortcut names and the settings keys that hold their
    // keybindings.
    const SHORTCUT_KEYS = {
        toggleShelf: 'show-shelf',
        showPasteHelper: 'paste-helper',
        pasteLastCopy: 'paste-last',
        pauseCapture: 'pause',
    };
    // The paste keys Vorlen may ask for, as the X11 path types them.
    const PASTE_KEYS = {
        'ctrl+v': [Clutter.KEY_Control_L, Clutter.KEY_v],
        'ctrl+shift+v': [Clutter.KEY_Control_L, Clutter.KEY_Shift_L, Clutter.KEY_v],
        'shift+insert': [Clutter.KEY_Shift_L, Clutter.KEY_Insert],
    };

    const bounded = (text, limit) => typeof text === 'string' && text.length <= limit;
    const clip = text => (text || '').slice(0, MAX_NAME);

    class Vorlen {
        constructor(settings, extensionPath) {
            this._settings = settings;
            this._extensionPath = extensionPath;
        }

        enable() {
            this._programOwner = null;
            this._watchedWindows = new Map();
            this._boundKeys = new Set();
            this._keyboard = Clutter.get_default_backend().get_default_seat()
                .create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
            this._exported = Gio.DBusExportedObject.wrapJSObject(OWN_INTERFACE, this._methods());
            this._exported.export(Gio.DBus.session, OWN_PATH);
            this._focusHandler = global.display.connect('notify::focus-window', () => this._reportFocus());
            for (const [name, key] of Object.entries(SHORTCUT_KEYS))
                this._bind(name, key);
            this._watch = Gio.bus_watch_name_on_connection(Gio.DBus.session, PROGRAM_NAME,
                Gio.BusNameWatcherFlags.NONE,
                (connection, name, owner) => this._programAppeared(owner),
                () => this._programVanished());
        }

        disable() {
            // Vorlen goes back to doing without: no focus, no paste keys.
            this._callProgram('Goodbye', null);
            Gio.bus_unwatch_name(this._watch);
            global.display.disconnect(this._focusHandler);
            for (const [window, handler] of this._watchedWindows)
                window.disconnect(handler);
            this._watchedWindows.clear();
            for (const key of this._boundKeys)
                Main.wm.removeKeybinding(key);
            this._boundKeys.clear();
            this._exported.unexport();
            this._exported = null;
            this._removeIndicator();
            this._cancelFocusWait();
            this._keyboard = null;
            this._programOwner = null;
        }

        // The methods Vorlen calls. Each answers only the owner of Vorlen's
        // bus name, as the bus itself reports the caller.
        _methods() {
            const self = this;
            const guard = (invocation, body) => {
                const sender = invocation.get_sender();
                if (self._programOwner && sender === self._programOwner) {
                    body();
                    return;
                }
                // A call may overtake the news that Vorlen took its name:
                // the bus itself is asked who owns it now.
                Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                    'GetNameOwner', new GLib.Variant('(s)', [PROGRAM_NAME]), new GLib.VariantType('(s)'),
                    Gio.DBusCallFlags.NONE, 2000, null, (connection, result) => {
                        let owner = null;
                        try {
                            [owner] = connection.call_finish(result).deepUnpack();
                        } catch (e) {
                            owner = null;
                        }
                        if (owner && owner === sender) {
                            self._programOwner = owner;
                            body();
                            return;
                        }
                        invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
                            'Only Vorlen may call this');
                    });
            };
            return {
                HelloAsync(params, invocation) {
                    guard(invocation, () => invocation.return_value(new GLib.Variant('(s)', [VERSION])));
                },
                ActivateAsync([window], invocation) {
                    guard(invocation, () => {
                        const target = self._windowBySequence(window);
                        if (target)
                            Main.activateWindow(target);
                        invocation.return_value(new GLib.Variant('(b)', [!!target]));
                    });
                },
                PasteAsync([window, keys], invocation) {
                    guard(invocation, () => {
                        if (!Object.prototype.hasOwnProperty.call(PASTE_KEYS, keys)) {
                            invocation.return_dbus_error('org.freedesktop.DBus.Error.InvalidArgs', 'Unknown paste keys');
                            return;
                        }
                        self._pasteWhenFocused(window, PASTE_KEYS[keys],
                            typed => invocation.return_value(new GLib.Variant('(b)', [typed])));
                    });
                },
                SetShortcutAsync([name, accelerator], invocation) {
                    guard(invocation, () => {
                        const key = Object.prototype.hasOwnProperty.call(SHORTCUT_KEYS, name) ? SHORTCUT_KEYS[name] : null;
                        if (!key || !bounded(accelerator, MAX_ACCELERATOR)) {
                            invocation.return_dbus_error('org.freedesktop.DBus.Error.InvalidArgs', 'Unknown shortcut');
                            return;
                        }
                        self._settings.set_strv(key, accelerator ? [accelerator] : []);
                        invocation.return_value(new GLib.Variant('(b)', [true]));
                    });
                },
                SetIndicatorAsync([state, items], invocation) {
                    guard(invocation, () => {
                        const fits = items.length <= MAX_MENU_ITEMS &&
                            items.every(([id, label]) => bounded(id, MAX_LABEL) && bounded(label, MAX_LABEL));
                        if (!fits || !bounded(state, MAX_LABEL)) {
                            invocation.return_dbus_error('org.freedesktop.DBus.Error.InvalidArgs', 'Menu too large');
                            return;
                        }
                        self._showIndicator(state, items);
                        invocation.return_value(null);
                    });
                },
            };
        }

        _programAppeared(owner) {
            this._programOwner = owner;
            this._callProgram('Hello', null);
            this._reportFocus();
        }

        _programVanished() {
            this._programOwner = null;
            this._removeIndicator();
        }

        // Sent to the unique name that owns Vorlen's bus name, so that no
        // other process hears where the user works.
        _callProgram(method, parameters) {
            if (!this._programOwner)
                return;
            Gio.DBus.session.call(this._programOwner, PROGRAM_PATH, PROGRAM_INTERFACE, method, parameters,
                null, Gio.DBusCallFlags.NO_AUTO_START, 5000, null, (connection, result) => {
                    try {
                        connection.call_finish(result);
                    } catch (e) {
                        // The program may be quitting; it asks again when it starts.
                    }
                });
        }

        _reportFocus() {
            const window = global.display.focus_window;
            if (!window) {
                this._callProgram('WindowFocused', new GLib.Variant('(uxss)', [0, 0, '', '']));
                return;
            }
            const app = Shell.WindowTracker.get_default().get_window_app(window);
            // A window the tracker knows no desktop entry for is named by its
            // class (a Wayland window's app_id) alone.
            let desktopId = app && !app.is_window_backed() ? app.get_id() || '' : '';
            if (desktopId.endsWith('.desktop'))
                desktopId = desktopId.slice(0, -'.desktop'.length);
            const sequence = window.get_stable_sequence();
            if (!this._watchedWindows.has(window)) {
                this._watchedWindows.set(window, window.connect('unmanaged', () => {
                    this._watchedWindows.delete(window);
                    this._callProgram('WindowClosed', new GLib.Variant('(u)', [sequence]));
                }));
            }
            this._callProgram('WindowFocused', new GLib.Variant('(uxss)',
                [sequence, window.get_pid(), clip(window.get_wm_class()), clip(desktopId)]));
            this._finishFocusWait();
        }

        _windowBySequence(sequence) {
            if (!sequence)
                return null;
            return global.get_window_actors().map(actor => actor.meta_window)
                .find(window => window.get_stable_sequence() === sequence) || null;
        }

        // The keys go once the window the user came from has the focus and
        // the user has let go of the shortcut's modifiers. The shell's seat
        // has one keyboard state for every device, and no device may release
        // another's keys: typed while Super and Ctrl are still down, Ctrl+V
        // would arrive as Super+Ctrl+V. Neither wait is endless; a paste
        // that cannot be made types nothing.
        _pasteWhenFocused(sequence, keys, done) {
            this._cancelFocusWait();
            const asked = GLib.get_monotonic_time();
            let focusedAt = null;
            const attempt = () => {
                const now = GLib.get_monotonic_time();
                if (focusedAt === null) {
                    const window = global.display.focus_window;
                    if (!window || (sequence && window.get_stable_sequence() !== sequence))
                        return now - asked >= FOCUS_WAIT_MS * 1000 ? false : null;
                    focusedAt = now;
                }
                const [, , modifiers] = global.get_pointer();
                if (modifiers & HELD_MODIFIERS)
                    return now - focusedAt >= RELEASE_WAIT_MS * 1000 ? false : null;
                this._type(keys);
                return true;
            };
            const outcome = attempt();
            if (outcome !== null) {
                done(outcome);
                return;
            }
            this._focusWait = {
                check: () => {
                    const later = attempt();
                    if (later === null)
                        return;
                    this._cancelFocusWait();
                    done(later);
                },
                timeout: GLib.timeout_add(GLib.PRIORITY_DEFAULT, WAIT_POLL_MS, () => {
                    const later = attempt();
                    if (later === null)
                        return GLib.SOURCE_CONTINUE;
                    this._focusWait = null;
                    done(later);
                    return GLib.SOURCE_REMOVE;
                }),
            };
        }

        _finishFocusWait() {
            if (this._focusWait)
                this._focusWait.check();
        }

        _cancelFocusWait() {
            if (this._focusWait)
                GLib.source_remove(this._focusWait.timeout);
            this._focusWait = null;
        }

        _type(keys) {
            const now = () => GLib.get_monotonic_time();
            for (const key of keys)
                this._keyboard.notify_keyval(now(), key, Clutter.KeyState.PRESSED);
            for (const key of [...keys].reverse())
                this._keyboard.notify_keyval(now(), key, Clutter.KeyState.RELEASED);
        }

        _bind(name, key) {
            Main.wm.addKeybinding(key, this._settings, Meta.KeyBindingFlags.NONE,
                Shell.ActionMode.NORMAL | Shell.ActionMode.OVERVIEW,
                () => this._callProgram('ShortcutPressed', new GLib.Variant('(s)', [name])));
            this._boundKeys.add(key);
        }

        // The tray's glyph and menu, as the program describes them.
        _showIndicator(state, items) {
            if (!this._indicator) {
                this._indicator = new PanelMenu.Button(0.0, 'Vorlen', false);
                this._icon = new St.Icon({style_class: 'system-status-icon'});
                this._indicator.add_child(this._icon);
                Main.panel.addToStatusArea('vorlen', this._indicator);
            }
            const glyph = state === 'paused' ? 'vorlen-paused-symbolic.svg' : 'vorlen-active-symbolic.svg';
            this._icon.gicon = Gio.icon_new_for_string(`${this._extensionPath}/icons/${glyph}`);
            this._indicator.menu.removeAll();
            for (const [id, label] of items) {
                if (!label) {
                    this._indicator.menu.addMenuItem(new PopupMenu.PopupSeparatorMenuItem());
                    continue;
                }
                const item = new PopupMenu.PopupMenuItem(label, {reactive: id !== ''});
                if (id !== '')
                    item.connect('activate', () => this._callProgram('MenuItemActivated', new GLib.Variant('(s)', [id])));
                this._indicator.menu.addMenuItem(item);
            }
        }

        _removeIndicator() {
            if (this._indicator)
                this._indicator.destroy();
            this._indicator = null;
            this._icon = null;
        }
    }

    return Vorlen;
}
