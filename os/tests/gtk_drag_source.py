#!/usr/bin/python3
# A GTK 3 drag source for the drop tests: a window at X, Y (200 x 150) whose
# whole area drags files (the lines of NAMES_FILE as file URIs) or text (the
# file's bytes as UTF-8 text), offering copy, move and link.
#   gtk_drag_source.py files|text X Y NAMES_FILE OUT_FILE
# OUT_FILE gets "expected <name>" for each name as urllib.parse reads its
# URI back, "ready" once the window is shown, and at the end of the drag
# "end <action> <succeeded>" (the action the target took: 0 none, 2 copy,
# 4 move, 8 link; whether the target said it took the drop) and before it
# "failed <result>" when GTK saw the drop refused.
import sys
import urllib.parse

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

mode, x, y, names_file, out_file = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
out = open(out_file, "w", encoding="utf-8", buffering=1)
with open(names_file, "rb") as f:
    payload = f.read()
names = payload.decode("utf-8").split("\n") if mode == "files" else []
uris = ["file://" + urllib.parse.quote(n) for n in names]
for u in uris:
    out.write("expected " + urllib.parse.unquote(urllib.parse.urlparse(u).path) + "\n")

window = Gtk.Window(type=Gtk.WindowType.POPUP)
window.move(x, y)
window.set_default_size(200, 150)
box = Gtk.EventBox()
box.set_size_request(200, 150)
window.add(box)
if mode == "files":
    targets = [Gtk.TargetEntry.new("text/uri-list", 0, 0)]
else:
    targets = [Gtk.TargetEntry.new("UTF8_STRING", 0, 1), Gtk.TargetEntry.new("text/plain;charset=utf-8", 0, 1)]
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, targets,
                    Gdk.DragAction.COPY | Gdk.DragAction.MOVE | Gdk.DragAction.LINK)


def on_get(widget, context, data, info, time):
    if mode == "files":
        data.set_uris(uris)
    else:
        data.set_text(payload.decode("utf-8"), -1)


def on_failed(widget, context, result):
    out.write("failed %d\n" % int(result))
    return True


def on_end(widget, context):
    out.write("end %d %d\n" % (int(context.get_selected_action()), 1 if Gdk.drag_drop_succeeded(context) else 0))
    GLib.timeout_add(200, Gtk.main_quit)


box.connect("drag-data-get", on_get)
box.connect("drag-failed", on_failed)
box.connect("drag-end", on_end)
window.connect("map-event", lambda *a: out.write("ready\n"))
window.show_all()
GLib.timeout_add(30000, Gtk.main_quit)
Gtk.main()
