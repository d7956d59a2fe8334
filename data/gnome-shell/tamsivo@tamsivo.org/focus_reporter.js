// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Tells Tamsivo which window has the focus: an object on the session bus,
// served on GNOME Shell's own connection under a name of its own, so the
// program sees the extension come and go with the name and can check that
// what it hears comes from the shell. Nothing is polled: the shell's own
// notify::focus-window drives every signal.
// Shared by both ways GNOME Shell loads extensions; each entry point puts it
// in scope with Gio, GLib and Shell already bound.

const TamsivoBusName = 'org.tamsivo.Tamsivo.GnomeShell';
const TamsivoObjectPath = '/org/tamsivo/Tamsivo/GnomeShell';
const TamsivoInterface = `
<node>
  <interface name="org.tamsivo.Tamsivo.GnomeShell">
    <method name="GetFocused">
      <arg type="a{sv}" name="window" direction="out"/>
    </method>
    <signal name="FocusChanged">
      <arg type="a{sv}" name="window"/>
    </signal>
  </interface>
</node>`;

// The focused window as the program reads it; no window, no entries.
function describeWindow(window) {
    if (!window)
        return {};
    const text = value => new GLib.Variant('s', value ?? '');
    const fields = {
        'window-id': new GLib.Variant('t', window.get_id()),
        'app-id': text(window.get_gtk_application_id()),
        'wm-class': text(window.get_wm_class()),
        'wm-class-instance': text(window.get_wm_class_instance()),
        'title': text(window.get_title()),
        'pid': new GLib.Variant('u', Math.max(window.get_pid(), 0)),
    };
    // GNOME's own match of the window to an installed application; a window
    // it could not match is backed by an application of its own, whose id
    // names no desktop file.
    const app = Shell.WindowTracker.get_default().get_window_app(window);
    if (app) {
        if (!app.is_window_backed())
            fields['shell-app-id'] = text(app.get_id());
        fields['shell-app-name'] = text(app.get_name());
    }
    return fields;
}

class FocusReporter {
    enable() {
        this._object = Gio.DBusExportedObject.wrapJSObject(TamsivoInterface, this);
        this._object.export(Gio.DBus.session, TamsivoObjectPath);
        this._focusHandler = global.display.connect('notify::focus-window', () => {
            this._object.emit_signal('FocusChanged',
                new GLib.Variant('(a{sv})', [describeWindow(global.display.focus_window)]));
        });
        // Owned once the object is there, so whoever sees the name can ask it.
        this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, TamsivoBusName,
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        Gio.bus_unown_name(this._nameId);
        global.display.disconnect(this._focusHandler);
        this._object.unexport();
        this._object = null;
    }

    GetFocused() {
        return describeWindow(global.display.focus_window);
    }
}
