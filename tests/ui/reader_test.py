#!/usr/bin/python3
"""Losomat read as a screen reader reads it.

Runs the real program on an X server of its own (given by reader_test.sh),
with the openbox window manager, a session bus and the accessibility bus,
and reads it through pyatspi, the client library that screen readers are
built on: the roles and names of the controls, the edits set and the buttons
pressed through their actions, the output area's text after a list of 6 of
49, the caret and the selection after Berechnen, and the events that typing
sends. It also checks what the window manager offers in the title bar, and
that its close ends the program.

Usage: reader_test.py PROGRAM
Prints each check's outcome and the durations of the output area's text
queries (bench/memo_text_bench times them inside the program).
Exit status 0 when every check passed or failed as expected, 1 otherwise.
"""

import ctypes
import math
import os
import re
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

import pyatspi  # noqa: E402

# The checks that fail today and are expected to. Remove a name here once its
# check passes; a check that passes while still listed fails the test, so that
# the list stays true.
EXPECTED_TO_FAIL = set()

# A text query a reader makes on every caret move must answer at once; this
# bound only keeps a slow one from stalling the test (the benchmark reports
# the real figures).
QUERY_TIMEOUT_MS = 1000
# Every other call to the program.
CALL_TIMEOUT_MS = 10000
# The bound of a wait for something that is sure to come (the window manager,
# the window, a focus change): generous, since the suite runs on a loaded
# machine and under the sanitizers; a wait ends as soon as its condition holds.
SURE_WAIT_S = 60

K, N = 6, 49
DRAWS = math.comb(N, K)
HEADING = "Insgesamt %d Ergebnisse werden ausgegeben:" % DRAWS


def draw_line(rank):
    """The list line of the draw of `rank` (1-based), in ascending order."""
    numbers, left, start = [], rank - 1, 1
    for place in range(K, 0, -1):
        v = start
        while math.comb(N - v, place - 1) <= left:
            left -= math.comb(N - v, place - 1)
            v += 1
        numbers.append(v)
        start = v + 1
    return "Ergebnis %d: %s" % (rank, ",".join(map(str, numbers)))


def digits_up_to(count):
    """The digits of the numbers 1 to `count` written out."""
    total, low, width = 0, 1, 1
    while low <= count:
        high = min(count, 10**width - 1)
        total += (high - low + 1) * width
        low, width = 10**width, width + 1
    return total


def draw_digits_before(rank):
    """The digits of the drawn numbers of all draws ranked below `rank`."""
    total, left, start, prefix = 0, rank - 1, 1, 0
    for place in range(K, 0, -1):
        v = start
        # Skips, as draw_line does, whole blocks of draws that share the
        # prefix and v: each adds the prefix's and v's digits once per draw,
        # and the digits of its remaining places, where each number above v
        # stands in comb(N - v - 1, place - 2) of the block's draws.
        while math.comb(N - v, place - 1) <= left:
            block = math.comb(N - v, place - 1)
            total += block * (prefix + len(str(v)))
            if place > 1:
                above = digits_up_to(N) - digits_up_to(v)
                total += math.comb(N - v - 1, place - 2) * above
            left -= block
            v += 1
        prefix += len(str(v))
        start = v + 1
    return total


def line_offset(rank):
    """Where the line of draw `rank` (1 to DRAWS) starts in the listed area:
    the heading's line, then per draw "Ergebnis ", its rank, ": ", the
    numbers with their commas and CR LF."""
    fixed = len("Ergebnis : ") + (K - 1) + 2
    return (len(HEADING) + 2 + fixed * (rank - 1) + digits_up_to(rank - 1) +
            draw_digits_before(rank))


def area_length():
    """The listed area's characters: every number stands in comb(N-1, K-1)
    of the draws."""
    fixed = len("Ergebnis : ") + (K - 1) + 2
    return (len(HEADING) + 2 + fixed * DRAWS + digits_up_to(DRAWS) +
            math.comb(N - 1, K - 1) * digits_up_to(N))


class Checks:
    def __init__(self):
        self.failed = []
        self.results = []

    def run(self, name, body):
        try:
            body()
            outcome = "pass"
            detail = ""
        except Exception as error:  # noqa: BLE001 - every failure is reported
            outcome = "fail"
            detail = "%s: %s" % (type(error).__name__, error)
        expected = name in EXPECTED_TO_FAIL
        if outcome == "pass" and expected:
            label = "XPASS (remove it from EXPECTED_TO_FAIL)"
            self.failed.append(name)
        elif outcome == "fail" and expected:
            label = "XFAIL"
        elif outcome == "fail":
            label = "FAIL"
            self.failed.append(name)
        else:
            label = "PASS"
        self.results.append((label, name, detail))
        print("%-8s %s%s" % (label.split()[0], name, "  (" + detail + ")" if detail else ""),
              flush=True)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def wait_for(predicate, seconds, what, step=0.05):
    deadline = time.monotonic() + seconds
    while True:
        try:
            value = predicate()
        except Exception:  # noqa: BLE001 - the program may not answer yet
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        pump(step)


def pump(seconds):
    """Lets the bus deliver events for `seconds`."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        while context.pending():
            context.iteration(False)
        time.sleep(0.01)


def walk(accessible):
    yield accessible
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def find(root, role, name=None):
    for node in walk(root):
        if node.getRole() == role and (name is None or node.name == name):
            return node
    return None


def x(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def main_window_of(pid):
    """The program's one managed top-level window (not a transient)."""
    ids = x("xdotool", "search", "--pid", str(pid), "--name", "^Losomat$").split()
    managed = [i for i in ids
               if "_NET_WM_ALLOWED_ACTIONS(ATOM)" in x("xprop", "-id", i, "_NET_WM_ALLOWED_ACTIONS")
               and "not found" in x("xprop", "-id", i, "WM_TRANSIENT_FOR")]
    check(len(managed) == 1, "managed windows %s of %s" % (managed, ids))
    return managed[0]


def absolute_geometry(window):
    info = x("xwininfo", "-id", window)
    return [int(re.search(field + r":\s+(-?\d+)", info).group(1))
            for field in ("Absolute upper-left X", "Absolute upper-left Y", "Width")]


def title_bar_close_button(window):
    """The screen point of the close button in the title bar that openbox
    draws over `window`: the rightmost button, centred in the bar."""
    frame = re.search(r"Parent window id: (0x[0-9a-f]+)", x("xwininfo", "-children", "-id",
                                                               window)).group(1)
    left, top, width = absolute_geometry(frame)
    _, client_top, _ = absolute_geometry(window)
    check(client_top - top >= 10, "no title bar above the window")
    return left + width - 12, (top + client_top) // 2 - 1


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def ask_window_manager_to_close(window):
    """Asks the window manager to close `window`, as its title bar's close
    button does (_NET_CLOSE_WINDOW to the root window); the window manager
    then sends the program WM_DELETE_WINDOW."""
    xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(_XEvent)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    check(display, "no X display")
    event = _XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(window)
    event.xclient.format = 32
    event.xclient.message_type = xlib.XInternAtom(display, b"_NET_CLOSE_WINDOW", 0)
    event.xclient.data[1] = 2  # from a pager or the like: the user's own request
    substructure_mask = (1 << 19) | (1 << 20)
    xlib.XSendEvent(display, xlib.XDefaultRootWindow(display), 0, substructure_mask,
                    ctypes.byref(event))
    xlib.XFlush(display)
    xlib.XCloseDisplay(display)


class Events:
    """Records the events of the given kinds while it is registered."""

    def __init__(self, *kinds):
        self.kinds = kinds
        self.seen = []
        pyatspi.Registry.registerEventListener(self.on_event, *kinds)

    def on_event(self, event):
        try:
            source = event.source.name
        except Exception:  # noqa: BLE001 - the source may be gone
            source = None
        self.seen.append((event.type, source, event.detail1, event.any_data))

    def of(self, source, kind_prefix):
        return [e for e in self.seen if e[1] == source and str(e[0]).startswith(kind_prefix)]

    def close(self):
        pyatspi.Registry.deregisterEventListener(self.on_event, *self.kinds)


def timed(times, name, call):
    """Runs a text query with the short timeout and keeps its duration."""
    Atspi.set_timeout(QUERY_TIMEOUT_MS, 0)
    start = time.perf_counter()
    try:
        return call()
    finally:
        times[name] = (time.perf_counter() - start) * 1000.0
        Atspi.set_timeout(CALL_TIMEOUT_MS, 0)


def wait_until_answering(accessible, seconds):
    """Waits until the program answers at once again: a query that ran past
    its timeout is still being answered, and the calls after it wait their
    turn."""
    Atspi.set_timeout(QUERY_TIMEOUT_MS, 0)
    try:
        wait_for(lambda: accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS), seconds,
                 "the program to answer again")
    finally:
        Atspi.set_timeout(CALL_TIMEOUT_MS, 0)


def set_reader_present(present):
    """Turns accessibility on or off over the bus, as a screen reader does;
    Qt reads it when the program starts."""
    x("dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
      "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
      "variant:boolean:" + ("true" if present else "false"))


def start(program, always_on):
    """Starts the program, in German with its decimal comma; `always_on`
    turns Qt's accessibility on whatever the bus says."""
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", LC_ALL="de_DE.UTF-8")
    env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
    if always_on:
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    return subprocess.Popen([program], env=env)


def window_on_bus(process):
    """The program's application and its window, as the registry lists them."""
    app = wait_for(lambda: next((a for a in pyatspi.Registry.getDesktop(0)
                                 if a is not None and a.name == "Losomat" and
                                 a.get_process_id() == process.pid), None),
                   30, "Losomat on the accessibility bus")
    window = wait_for(lambda: find(app, pyatspi.ROLE_DIALOG, "Losomat")
                      or find(app, pyatspi.ROLE_FRAME, "Losomat"), SURE_WAIT_S, "the window")
    return app, window


def main():
    program = sys.argv[1]
    Atspi.set_timeout(CALL_TIMEOUT_MS, 0)

    # What the window manager says is kept, to be shown should it not come up.
    wm_log = open(os.path.join(os.environ.get("XDG_RUNTIME_DIR", "/tmp"), "openbox.log"), "w+")
    wm = subprocess.Popen(["openbox"], stdout=wm_log, stderr=subprocess.STDOUT)
    try:
        wait_for(lambda: "window id" in x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"),
                 SURE_WAIT_S, "the window manager")
    except AssertionError:
        wm_log.seek(0)
        print("openbox %s, said: %s" % ("running" if wm.poll() is None else
                                        "ended with %d" % wm.returncode, wm_log.read()),
              flush=True)
        raise

    # A reader is present: it has turned accessibility on over the bus.
    set_reader_present(True)
    losomat = start(program, always_on=False)

    checks = Checks()
    times = {}
    try:
        app, window = window_on_bus(losomat)

        # Run under a platform theme (the desktop's), the test must really
        # have it: its plugin is loaded into the program.
        theme_plugin = os.environ.get("READER_THEME_PLUGIN")
        if theme_plugin:
            def theme_loaded():
                with open("/proc/%d/maps" % losomat.pid) as maps:
                    check(theme_plugin in maps.read(), "%s is not loaded" % theme_plugin)

            checks.run("the platform theme %s is in use" % theme_plugin, theme_loaded)
        edits = {}
        buttons = {}
        area = None

        def controls():
            for name in ("Günstige Ereignisse", "Es werden … gezogen", "aus"):
                edit = find(window, pyatspi.ROLE_TEXT, name)
                check(edit is not None, "no text named %r" % name)
                edits[name] = edit
                labels = set()
                for relation in edit.getRelationSet():
                    if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                        labels |= {relation.getTarget(i).name
                                   for i in range(relation.getNTargets())}
                check(labels & {"Günstige Ereignisse:", "Es werden", "gezogen", "aus"},
                      "%r labelled only by %s" % (name, sorted(labels)))
            check([e.queryText().getText(0, -1) for e in edits.values()] == ["1", "5", "8"],
                  "the edits do not start at 1, 5, 8")
            for name in ("Berechnen", "Ausgabe Speichern", "Möglichkeiten", "Info", "Beenden"):
                button = find(window, pyatspi.ROLE_PUSH_BUTTON, name)
                check(button is not None, "no button %r" % name)
                buttons[name] = button
            status = find(window, pyatspi.ROLE_STATUS_BAR)
            check(status is not None and status.name == "Bereit", "no status line 'Bereit'")

        checks.run("edits and buttons: roles, names and labels", controls)

        def find_area():
            nonlocal area
            area = next((n for n in walk(window) if n.name == "Ausgabe"), None)
            check(area is not None, "nothing named 'Ausgabe'")

        checks.run("area is named Ausgabe", find_area)
        print("         the area: role %s, interfaces %s" % (
            area.getRoleName() if area else "-",
            pyatspi.listInterfaces(area) if area else "-"), flush=True)

        def area_is_text():
            check(area.getRole() == pyatspi.ROLE_TEXT, "role %s" % area.getRoleName())
            interfaces = pyatspi.listInterfaces(area)
            check("Text" in interfaces and "EditableText" in interfaces, str(interfaces))
            states = area.getState()
            check(states.contains(pyatspi.STATE_EDITABLE) and
                  states.contains(pyatspi.STATE_MULTI_LINE), "not editable and multi-line")

        checks.run("area is an editable multi-line text", area_is_text)

        def text_of_area():
            return area.queryText()

        # The list of 6 of 49, the edits set and Möglichkeiten pressed as a
        # reader does it, through their interfaces and actions.
        events = Events("object:text-changed", "object:text-caret-moved",
                        "object:text-selection-changed")

        def press_list():
            edits["Es werden … gezogen"].queryEditableText().setTextContents(str(K))
            edits["aus"].queryEditableText().setTextContents(str(N))
            check(edits["aus"].queryText().getText(0, -1) == str(N), "n not set")
            action = buttons["Möglichkeiten"].queryAction()
            check(action.getName(0) in ("Press", "press", "click"), action.getName(0))
            action.doAction(0)
            # The work ends with its dialog gone and the window answering.
            pump(1.0)
            wait_for(lambda: find(app, pyatspi.ROLE_PROGRESS_BAR) is None and
                     buttons["Möglichkeiten"].name == "Möglichkeiten", 120, "the list's end")

        checks.run("edits set and Möglichkeiten pressed through their actions", press_list)

        expected_length = area_length()

        def character_count():
            text = text_of_area()
            wait_for(lambda: text.characterCount == expected_length, 60,
                     "%d characters" % expected_length)

        checks.run("area character count after the list", character_count)

        def line_at(offset, expected, name):
            text = text_of_area()
            got, start, end = timed(times, name, lambda: text.getTextAtOffset(
                offset, pyatspi.TEXT_BOUNDARY_LINE_START))
            check(got.rstrip("\r\n") == expected, "%r at %d" % (got, offset))

        middle_rank = DRAWS // 2
        checks.run("area line at the start", lambda: line_at(0, HEADING, "line at the start"))
        checks.run("area line in the middle", lambda: line_at(
            line_offset(middle_rank) + 5, draw_line(middle_rank), "line in the middle"))
        checks.run("area line at the end", lambda: line_at(
            expected_length - 3, draw_line(DRAWS), "line at the end"))

        def word_and_char_at_end():
            text = text_of_area()
            last = draw_line(DRAWS)
            offset = expected_length - 4  # the "4" of the last "49"
            word, start, end = timed(times, "word at the end", lambda: text.getTextAtOffset(
                offset, pyatspi.TEXT_BOUNDARY_WORD_START))
            # The word holds the 49 and stays inside the last line, whatever
            # the word rule makes of the commas.
            check("49" in word and start <= offset < end and
                  start >= line_offset(DRAWS) + len("Ergebnis "), "word %r at %d" % (word, start))
            char, _, _ = timed(times, "character at the end", lambda: text.getTextAtOffset(
                offset, pyatspi.TEXT_BOUNDARY_CHAR))
            check(char == last[-2], "character %r" % char)

        checks.run("area word and character at the end", word_and_char_at_end)
        checks.run("the program answers again after the text queries",
                   lambda: wait_until_answering(window, 180))

        def list_announced():
            inserted = events.of("Ausgabe", "object:text-changed:insert")
            check(inserted, "no insert event from the area")
            # One event for the whole list, not one per line.
            check(len(inserted) < 10, "%d insert events" % len(inserted))

        checks.run("area announces the list", list_announced)
        events.seen.clear()

        # Berechnen of 1, 5, 8 through its action: the report, its
        # probability selected.
        def press_report():
            edits["Es werden … gezogen"].queryEditableText().setTextContents("5")
            edits["aus"].queryEditableText().setTextContents("8")
            buttons["Berechnen"].queryAction().doAction(0)
            status = find(window, pyatspi.ROLE_STATUS_BAR)
            wait_for(lambda: status.name.startswith("Wahrscheinlichkeit wurde in "), 30,
                     "the report's status line")

        checks.run("Berechnen pressed through its action", press_report)

        report = ["Parameter: 1 günstiges Ereignis", "Beim Ziehen von 5 aus 8",
                  "-" * 43, "Wahrscheinlichkeit wird berechnet, bitte warten...", "-" * 43,
                  "Möglichkeiten:        56"]
        selection_start = sum(len(line) + 2 for line in report)
        selection_end = selection_start + len("Wahrscheinlichkeit:   0,625")

        def caret_and_selection():
            text = text_of_area()
            check(text.getNSelections() == 1, "%d selections" % text.getNSelections())
            check(tuple(text.getSelection(0)) == (selection_start, selection_end),
                  "selection %s" % (tuple(text.getSelection(0)),))
            check(text.caretOffset == selection_end, "caret at %d" % text.caretOffset)
            line, _, _ = text.getTextAtOffset(selection_start, pyatspi.TEXT_BOUNDARY_LINE_START)
            check(line.rstrip("\r\n") == "Wahrscheinlichkeit:   0,625", repr(line))

        checks.run("area caret and selection after Berechnen", caret_and_selection)

        def report_announced():
            pump(0.5)
            check(events.of("Ausgabe", "object:text-changed"), "no text change from the area")
            check(events.of("Ausgabe", "object:text-selection-changed"),
                  "no selection change from the area")

        checks.run("area announces the report and its selection", report_announced)

        # Typing, as a user types: the keys go to the focused control.
        def typing_in_an_edit():
            edit = edits["Günstige Ereignisse"]
            events.seen.clear()
            check(edit.queryComponent().grabFocus(), "the edit took no focus")
            wait_for(lambda: edit.getState().contains(pyatspi.STATE_FOCUSED), SURE_WAIT_S, "focus")
            x("xdotool", "key", "--clearmodifiers", "End", "2")
            wait_for(lambda: edit.queryText().getText(0, -1) == "12", SURE_WAIT_S, "the typed 2")
            pump(0.3)
            inserted = events.of("Günstige Ereignisse", "object:text-changed:insert")
            check(any(e[3] == "2" for e in inserted), "events %s" % events.seen)

        checks.run("an edit announces typing", typing_in_an_edit)

        # Return or Enter typed into any of the three edits runs Berechnen,
        # whatever the platform theme makes of those keys; each run gets an
        # n of its own, so that its report tells it from the one before.
        def enter_in_each_edit():
            for name, key, n in (("Günstige Ereignisse", "Return", 9),
                                 ("Es werden … gezogen", "Return", 10),
                                 ("aus", "Return", 11), ("aus", "KP_Enter", 12)):
                for edit, value in zip(edits.values(), ("1", "5", str(n))):
                    edit.queryEditableText().setTextContents(value)
                edit = edits[name]
                check(edit.queryComponent().grabFocus(), "%r took no focus" % name)
                wait_for(lambda: edit.getState().contains(pyatspi.STATE_FOCUSED), SURE_WAIT_S,
                         "focus in %r" % name)
                x("xdotool", "key", "--clearmodifiers", key)
                echo = "Beim Ziehen von 5 aus %d" % n
                wait_for(lambda: echo in text_of_area().getText(0, 200), SURE_WAIT_S,
                         "%s in %r to run Berechnen" % (key, name))

        checks.run("Return and Enter in each edit run Berechnen", enter_in_each_edit)

        def typing_in_the_area():
            events.seen.clear()
            check(area.queryComponent().grabFocus(), "the area took no focus")
            wait_for(lambda: area.getState().contains(pyatspi.STATE_FOCUSED), SURE_WAIT_S, "focus")
            x("xdotool", "key", "--clearmodifiers", "ctrl+End", "a", "b")
            pump(0.5)
            inserted = events.of("Ausgabe", "object:text-changed:insert")
            check([e[3] for e in inserted] == ["a", "b"], "insert events %s" % inserted)
            check(events.of("Ausgabe", "object:text-caret-moved"), "no caret event")

        checks.run("area announces typing", typing_in_the_area)

        # Ctrl+A offers the whole area as the X11 selection, Ctrl+C to the
        # clipboard; another program reads either with LF line ends, in UTF-8.
        def clipboard_line_ends():
            check(area.queryComponent().grabFocus(), "the area took no focus")
            wait_for(lambda: area.getState().contains(pyatspi.STATE_FOCUSED), SURE_WAIT_S, "focus")
            x("xdotool", "key", "--clearmodifiers", "ctrl+a", "ctrl+c")
            shown = text_of_area().getText(0, -1)
            check("\r\n" in shown, "the area holds no CR LF: %r" % shown[:80])
            wanted = shown.replace("\r\n", "\n")
            for selection in ("clipboard", "primary"):
                # The bytes as they come: a text mode read would turn CR LF
                # into LF itself.
                def offered():
                    return subprocess.run(["xclip", "-o", "-selection", selection], check=True,
                                          capture_output=True).stdout.decode("utf-8")

                wait_for(lambda: offered(), SURE_WAIT_S, "the area's text on the " + selection)
                got = offered()
                check(got == wanted, "%s: %r" % (selection, got[:80]))

        checks.run("the clipboard and the X11 selection get LF line ends", clipboard_line_ends)
        events.close()

        # The window manager's title bar: the size is fixed, so no maximise
        # button (the Motif hints' decorations and functions, which decide
        # the buttons) and no maximise action; minimise and close stay.
        def no_maximise():
            window = main_window_of(losomat.pid)
            allowed = x("xprop", "-id", window, "_NET_WM_ALLOWED_ACTIONS")
            for action in ("CLOSE", "MINIMIZE", "MOVE"):
                check("_NET_WM_ACTION_" + action in allowed, allowed)
            check("MAXIMIZE" not in allowed, allowed)
            motif = x("xprop", "-id", window, "_MOTIF_WM_HINTS")
            fields = [int(v, 16) for v in re.findall(r"0x[0-9a-f]+", motif)]
            check(len(fields) == 5, motif)
            flags, functions, decorations = fields[:3]
            # MWM_HINTS_FUNCTIONS 1, MWM_FUNC_MAXIMIZE 0x10, MWM_FUNC_CLOSE
            # 0x20; MWM_HINTS_DECORATIONS 2, MWM_DECOR_MAXIMIZE 0x40.
            check(flags & 1 and not functions & 0x10 and functions & 0x20, motif)
            check(flags & 2 and not decorations & 0x40, motif)

        checks.run("title bar offers no maximise", no_maximise)

        # The title bar's close ends the program.
        def window_manager_close():
            window = main_window_of(losomat.pid)
            start = time.monotonic()
            ask_window_manager_to_close(window)
            code = losomat.wait(SURE_WAIT_S)
            times["window manager close to exit"] = (time.monotonic() - start) * 1000.0
            check(code == 0, "exit status %d" % code)

        checks.run("the window manager's close ends the program", window_manager_close)

        # Qt's own switch, with no reader on the bus: the same names, and the
        # same output area.
        set_reader_present(False)
        losomat = start(program, always_on=True)

        def always_on_names():
            _, window = window_on_bus(losomat)
            for name in ("Günstige Ereignisse", "Es werden … gezogen", "aus"):
                check(find(window, pyatspi.ROLE_TEXT, name) is not None, "no text %r" % name)

        checks.run("with accessibility always on: the edits' names", always_on_names)

        def always_on_area():
            _, window = window_on_bus(losomat)
            check(find(window, pyatspi.ROLE_TEXT, "Ausgabe") is not None, "no text 'Ausgabe'")

        checks.run("with accessibility always on: area is a text", always_on_area)

        # A real click on the title bar's close button while a long compute
        # (1 of 10 out of 43, the most draws a count holds, some seconds)
        # shows its dialog ends the program: the window manager gets the
        # press and the release on its frame, as from the user's mouse.
        def title_bar_close_during_a_compute():
            _, window = window_on_bus(losomat)
            for name, value in (("Es werden … gezogen", "10"), ("aus", "43")):
                find(window, pyatspi.ROLE_TEXT, name).queryEditableText().setTextContents(value)
            find(window, pyatspi.ROLE_PUSH_BUTTON, "Berechnen").queryAction().doAction(0)
            app = window.get_application()
            wait_for(lambda: find(app, pyatspi.ROLE_PROGRESS_BAR), SURE_WAIT_S, "the dialog")
            client = main_window_of(losomat.pid)
            x_, y_ = title_bar_close_button(client)
            start = time.monotonic()
            x("xdotool", "mousemove", str(x_), str(y_), "click", "1")
            code = losomat.wait(SURE_WAIT_S)
            times["title bar close during a compute to exit"] = (
                time.monotonic() - start) * 1000.0
            check(code == 0, "exit status %d" % code)

        checks.run("the title bar's close button during a compute ends the program",
                   title_bar_close_during_a_compute)
    finally:
        if losomat.poll() is None:
            losomat.terminate()
            try:
                losomat.wait(30)
            except subprocess.TimeoutExpired:
                losomat.kill()
                losomat.wait()
        wm.terminate()
        wm.wait()

    for name, ms in times.items():
        print("         %-30s %8.1f ms" % (name, ms))
    if checks.failed:
        print("failed: " + ", ".join(checks.failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
