#!/usr/bin/python3
# A hand-made XDND drag source for the hostile-drop tests: it drags a
# "text/uri-list" onto TARGET (an X window; its "XdndProxy" is honoured) at
# X, Y and drops it there.
#   xdnd_source.py MODE TARGET X Y OUT_FILE
# MODE: big (50 MB of URIs, sent in INCR pieces), http (web addresses only),
# nul (a name with an escaped NUL, a raw NUL and one good name), silent (the
# data is never sent), vanish (the source ends right after the drop), twice
# (a second source enters while the first one's drag is over the target, and
# drops; the first never leaves), blind (a drop with no position before it),
# bogus (every message names a window that does not exist), late (the first
# drop's data is answered only after the target gave up on it and a second
# drag, from another window, has asked for its own).
# OUT_FILE gets "status <accepted> <action>", "finished <accepted>" or
# "nofinished", and "done".
import select
import sys
import time

from Xlib import X, Xatom, display
from Xlib.protocol import event

mode, target, x, y, out_file = sys.argv[1], int(sys.argv[2], 0), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
out = open(out_file, "w", buffering=1)
d = display.Display()
root = d.screen().root
atom = lambda name: d.intern_atom(name)  # noqa: E731
A = {n: atom(n) for n in ["XdndAware", "XdndProxy", "XdndEnter", "XdndPosition", "XdndStatus", "XdndDrop",
                          "XdndFinished", "XdndSelection", "XdndActionCopy", "text/uri-list", "INCR"]}
first = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, X.InputOnly, X.CopyFromParent)
source = first
if mode in ("twice", "late"):
    source = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, X.InputOnly, X.CopyFromParent)
(first if mode == "late" else source).set_selection_owner(A["XdndSelection"], X.CurrentTime)

target_win = d.create_resource_object("window", target)
proxy = target_win.get_full_property(A["XdndProxy"], Xatom.WINDOW)
dest = proxy.value[0] if proxy else target
dest_win = d.create_resource_object("window", dest)


def send(kind, l1=0, l2=0, l3=0, l4=0, sender=None):
    who = 0x3ff0001 if mode == "bogus" else (sender or source).id
    ev = event.ClientMessage(window=dest_win, client_type=A[kind], data=(32, [who, l1, l2, l3, l4]))
    dest_win.send_event(ev, event_mask=0, propagate=False)
    d.flush()


if mode == "big":
    line = b"file:///" + b"b" * 90 + b"\r\n"
    data = line * (50 * 1024 * 1024 // len(line))
elif mode == "http":
    data = b"http://example.com/a\r\nhttps://example.com/b\r\nftp://host/c\r\n"
elif mode == "twice":
    data = b"file:///tmp/second\r\n"
elif mode == "nul":
    data = b"file:///tmp/bad%00name\r\nfile:///tmp/raw\x00nul\r\nfile:///tmp/good\r\n"
else:
    data = b"file:///tmp/never\r\n"


def next_event(deadline):
    while True:
        if d.pending_events():
            return d.next_event()
        left = deadline - time.time()
        if left <= 0:
            return None
        select.select([d.fileno()], [], [], min(left, 0.05))


def serve(e):
    req = e.requestor
    if mode == "silent" or e.target != A["text/uri-list"]:
        return None
    if mode == "big":
        req.change_attributes(event_mask=X.PropertyChangeMask)
        req.change_property(e.property, A["INCR"], 32, [len(data)])
    else:
        req.change_property(e.property, e.target, 8, data)
    req.send_event(event.SelectionNotify(time=e.time, requestor=req, selection=e.selection, target=e.target,
                                         property=e.property))
    d.flush()
    return (req, e.property, 0) if mode == "big" else None




def enter_and_move(sender):
    send("XdndEnter", 5 << 24, A["text/uri-list"], sender=sender)
    if mode == "blind":
        return
    send("XdndPosition", 0, (x << 16) | y, X.CurrentTime, A["XdndActionCopy"], sender=sender)
    deadline = time.time() + 5
    while True:
        e = next_event(deadline)
        if e is None:
            out.write("nostatus\n")
            break
        if e.type == X.ClientMessage and e.client_type == A["XdndStatus"]:
            out.write("status %d %d\n" % (e.data[1][1] & 1, 1 if e.data[1][4] == A["XdndActionCopy"] else 0))
            break


def request(deadline):
    while True:
        e = next_event(deadline)
        if e is None or e.type == X.SelectionRequest:
            return e


def answer(e, payload):
    if e is None:
        return
    e.requestor.change_property(e.property, e.target, 8, payload)
    e.requestor.send_event(event.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                                 target=e.target, property=e.property))
    d.flush()


if mode == "late":
    enter_and_move(first)
    send("XdndDrop", 0, X.CurrentTime, sender=first)
    stale = request(time.time() + 5)
    time.sleep(3.5)  # the target gave up on it after 2 s
    source.set_selection_owner(A["XdndSelection"], X.CurrentTime)
    data = b"file:///tmp/fresh\r\n"
    enter_and_move(source)
    send("XdndDrop", 0, X.CurrentTime)
    fresh = request(time.time() + 5)
    answer(stale, b"file:///tmp/stale\r\n")
    time.sleep(0.3)
    answer(fresh, data)
else:
    if mode == "twice":
        enter_and_move(first)  # the first source's drag is left hanging
    enter_and_move(source)
    send("XdndDrop", 0, X.CurrentTime)
if mode == "vanish":
    d.sync()  # the drop is on the server before the source goes
    source.destroy()
    d.close()
    out.write("done\n")
    sys.exit(0)
incr = None
deadline = time.time() + 6
finished = False
while not finished:
    e = next_event(deadline)
    if e is None:
        out.write("nofinished\n")
        break
    if e.type == X.SelectionRequest:
        incr = serve(e)
    elif e.type == X.PropertyNotify and incr and e.state == X.PropertyDelete and e.atom == incr[1]:
        req, prop, offset = incr
        piece = data[offset:offset + 128 * 1024]  # within a request without BIG-REQUESTS
        req.change_property(prop, A["text/uri-list"], 8, piece)
        d.flush()
        incr = (req, prop, offset + len(piece)) if piece else None
    elif e.type == X.ClientMessage and e.client_type == A["XdndFinished"]:
        out.write("finished %d\n" % (e.data[1][1] & 1))
        finished = True
out.write("done\n")
