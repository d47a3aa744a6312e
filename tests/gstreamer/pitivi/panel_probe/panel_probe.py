"""A Pitivi plug-in for the tests: once the project given on the command line
has loaded, it selects the clip that carries an effect, opens that effect's
settings in the clip panel, writes what Pitivi shows to the JSON file named by
TAVRIN_PROBE_OUTPUT, and quits Pitivi.

It reads the widgets Pitivi itself built: the effect's row in the clip panel
(its name, each property's label and the text of its spin button, switch or
choice) and the names in the Effect Library.
"""
import json
import os
import traceback

from gi.repository import GLib, GObject, Gtk, Peas

# How long the panels get to build after each step, and how long the project
# gets to load before the probe gives up.
SETTLE_MS = 1500
LOAD_TIMEOUT_S = 40


def widgets_under(widget):
    """The widget and every widget inside it, depth first (internal children too)."""
    yield widget
    if isinstance(widget, Gtk.Container):
        children = []
        widget.forall(children.append)
        for child in children:
            yield from widgets_under(child)


def shown_text(widget):
    """What a property's value widget shows, as text."""
    for inner in widgets_under(widget):
        if isinstance(inner, Gtk.SpinButton):
            return inner.get_text()
        if isinstance(inner, Gtk.Switch):
            return "on" if inner.get_active() else "off"
        if isinstance(inner, Gtk.ComboBoxText):
            return inner.get_active_text()
    return None


def grid_rows(grid):
    """A settings grid as {label: shown value}: the label and its value widget
    share the grid's row."""
    by_row = {}
    for child in grid.get_children():
        row = grid.child_get_property(child, "top-attach")
        by_row.setdefault(row, []).append(child)
    rows = {}
    for children in by_row.values():
        labels = [c.get_text() for c in children if isinstance(c, Gtk.Label)]
        values = [shown_text(c) for c in children if not isinstance(c, (Gtk.Label, Gtk.Button))]
        values = [v for v in values if v is not None]
        if labels and values:
            rows[labels[0]] = values[0]
    return rows


def effect_rows(effect_expander):
    """Each effect row of the clip panel: its shown name and its settings."""
    found = []
    for row in effect_expander.effects_listbox.get_children():
        names = [w.get_text() for w in widgets_under(row)
                 if isinstance(w, Gtk.Label) and isinstance(w.get_parent(), Gtk.Expander)]
        grids = [w for w in widgets_under(row) if isinstance(w, Gtk.Grid)]
        settings = {}
        for grid in grids:
            settings.update(grid_rows(grid))
        found.append({"bin_description": row.effect.props.bin_description,
                      "name": names[0] if names else None,
                      "settings": settings})
    return found


def library_names(effect_list):
    """The names the Effect Library lists."""
    return sorted({w.get_text() for w in widgets_under(effect_list)
                   if isinstance(w, Gtk.Label) and w.get_text()})


class PanelProbe(GObject.Object, Peas.Activatable):
    object = GObject.Property(type=GObject.Object)

    def do_activate(self):
        self.app = self.object.app
        self.output = os.environ["TAVRIN_PROBE_OUTPUT"]
        self.app.project_manager.connect("new-project-loaded", self._project_loaded_cb)
        GLib.timeout_add_seconds(LOAD_TIMEOUT_S, self._give_up)

    def do_deactivate(self):
        pass

    def _finish(self, result):
        with open(self.output, "w", encoding="utf-8") as out:
            json.dump(result, out, indent=1)
        self.app.quit()

    def _give_up(self):
        if not os.path.exists(self.output):
            self._finish({"error": "the project did not load in %d s" % LOAD_TIMEOUT_S})
        return False

    def _guarded(self, step, *args):
        try:
            step(*args)
        except Exception:  # the test reads the failure from the output
            self._finish({"error": traceback.format_exc()})
        return False

    def _project_loaded_cb(self, unused_manager, project):
        GLib.timeout_add(SETTLE_MS, self._guarded, self._select_clip, project)

    def _select_clip(self, project):
        from pitivi.utils.timeline import SELECT
        clips = [clip for layer in project.ges_timeline.get_layers()
                 for clip in layer.get_clips() if clip.get_top_effects()]
        if not clips:
            raise RuntimeError("no clip with an effect in the project")
        editor = self.app.gui.editor
        editor.timeline_ui.timeline.selection.set_selection(clips[:1], SELECT)
        GLib.timeout_add(SETTLE_MS, self._guarded, self._open_effects, editor)

    def _open_effects(self, editor):
        for widget in widgets_under(editor.clipconfig.effect_expander.effects_listbox):
            if isinstance(widget, Gtk.Expander):
                widget.set_expanded(True)
        GLib.timeout_add(SETTLE_MS, self._guarded, self._report, editor)

    def _report(self, editor):
        self._finish({"effects": effect_rows(editor.clipconfig.effect_expander),
                      "library": library_names(editor.effectlist)})
