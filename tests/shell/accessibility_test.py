#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Reads the window's accessibility tree through AT-SPI, as a screen reader
# does, and checks that every control has the name and role that say what it
# does, and a description where one helps, in Spanish and, under an English
# locale, in English; and that the pointer resting on a run button or the
# folder list shows that description as a tooltip.
# Run by accessibility_test.sh, on a display and a session bus of its own.
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

# A fixed text of the window: the same in every locale.
WINDOW_TITLE = "Exportar e importar datos entre Tempario y ORVE"

# name -> (role, words its description must hold (None: no description
# needed), whether the description is also its tooltip)
CONTROLS = {
    "Exportar de ORVE a Tempario": ("push button", "ORVE", True),
    "Importar de Tempario a ORVE": ("push button", "ORVE_HORARIO.TXT", True),
    "Salir": ("push button", "Cierra", False),
    "Ayuda": ("push button", "F1", False),
    "Carpetas": ("list", "doble clic", True),
    "Unidad": ("combo box", "Unidad", True),
    "Unidades": ("list", None, False),  # the drive box's list
}
# The window and the panels that group the controls.
PANELS = {WINDOW_TITLE, "Exportar: de ORVE a Tempario", "Importar: de Tempario a ORVE",
          "Carpeta de los ficheros de ORVE"}
# Under an English locale: Spanish name -> (English name, English words).
ENGLISH = {
    "Exportar de ORVE a Tempario": ("Export from ORVE to Tempario", "Reads the ORVE"),
    "Importar de Tempario a ORVE": ("Import from Tempario to ORVE", "ORVE_HORARIO.TXT"),
    "Salir": ("Exit", "Closes"),
    "Ayuda": ("Help", "F1"),
    "Carpetas": ("Folders", "Double-click"),
    "Unidad": ("Drive", "Drive"),
    "Unidades": ("Drives", None),
    "Exportar: de ORVE a Tempario": ("Export: from ORVE to Tempario", None),
    "Importar: de Tempario a ORVE": ("Import: from Tempario to ORVE", None),
    "Carpeta de los ficheros de ORVE": ("Folder of the ORVE files", None),
}
LOCALES = {
    "es_ES.UTF-8": (CONTROLS, PANELS),
    "en_US.UTF-8": (
        {ENGLISH[n][0]: (role, ENGLISH[n][1], tip) for n, (role, _, tip) in CONTROLS.items()},
        {WINDOW_TITLE} | {ENGLISH[n][0] for n in PANELS - {WINDOW_TITLE}}),
}
# Roles of the controls a user works with, all of which need a name.
CONTROL_ROLES = {"push button", "list", "combo box", "check box", "radio button", "text",
                 "spin button", "menu", "page tab"}


def find_window(deadline):
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is None:
                continue
            for child in app:
                if child is not None and child.name == WINDOW_TITLE:
                    return child
        time.sleep(0.2)
    return None


def walk(node, depth=0):
    yield node, depth
    for child in node:
        if child is not None:
            yield from walk(child, depth + 1)


def main():
    program = sys.argv[1]
    status = 0
    for locale, (controls, panels) in LOCALES.items():
        print(f"== {locale}")
        env = dict(os.environ)
        env.update(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
                   QT_QPA_PLATFORM="xcb", LC_ALL=locale, LANG=locale)
        env.pop("LANGUAGE", None)
        with tempfile.TemporaryDirectory() as folder:
            env["TRANSTEMPEXORVE_WORK_FOLDER"] = os.path.join(folder, "zwork")
            window_process = subprocess.Popen([program], cwd=folder, env=env)
            try:
                window = find_window(time.time() + 60)
                if window is None:
                    print("FAIL: the window did not appear in the accessibility tree")
                    status = 1
                elif check(window, controls, panels) != 0:
                    status = 1
            finally:
                window_process.terminate()
                window_process.wait(10)
    return status


def tooltip_over(app, node, wanted, deadline):
    """The tooltip shown with the pointer resting on `node` (on a list, on
    its second row): `wanted` once it shows, else the last one seen."""
    if node.getRoleName() == "list" and node.childCount > 1:
        node = node[1]
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x = extents.x + extents.width // 2
    y = extents.y + extents.height // 2
    seen = None
    moved = 0.0
    while time.time() < deadline:
        # The pointer comes to rest again every few seconds: on a loaded
        # machine the window may not have been active, or the tooltip's
        # timer may have missed the first move.
        if time.time() - moved > 3:
            subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
            subprocess.run(["xdotool", "mousemove", str(x + 1), str(y + 1)], check=True)
            moved = time.time()
        for child in app:
            if (child is not None and child.getRoleName() == "tool tip" and child.name
                    and child.getState().contains(pyatspi.STATE_SHOWING)):
                seen = child.name
                if seen == wanted:
                    return seen
        time.sleep(0.2)
    return seen


def check_tooltips(window, nodes, controls):
    """Where a control has a tooltip, the pointer resting on it shows it,
    also when it comes straight from another control's tooltip."""
    failures = []
    app = window.getApplication()
    # Qt shows tooltips only in the active window.
    subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{WINDOW_TITLE}$",
                    "windowactivate", "--sync"], check=False, timeout=20)
    for name, node in nodes.items():
        if not controls[name][2]:
            continue
        shown = tooltip_over(app, node, node.description, time.time() + 20)
        print(f"tooltip over {name!r}: {shown!r}")
        if shown != node.description:
            failures.append(f"over {name!r} the tooltip is {shown!r}, not its description")
    return failures


def check(window, controls, panels):
    failures = []
    seen = {}
    nodes = {}
    print("the window's accessibility tree:")
    for node, depth in walk(window):
        role = node.getRoleName()
        print(f"{'  ' * depth}{role}: {node.name!r} {node.description!r}")
        if role in CONTROL_ROLES:
            if not node.name:
                failures.append(f"a {role} without a name")
            seen[node.name] = (role, node.description)
            nodes[node.name] = node
        elif node.name in panels:
            seen[node.name] = (role, node.description)
    for name, (role, words, _) in controls.items():
        if name not in seen:
            failures.append(f"no control named {name!r}")
            continue
        got_role, description = seen[name]
        if got_role != role:
            failures.append(f"{name!r} is a {got_role}, not a {role}")
        if words is not None and words not in description:
            failures.append(f"the description of {name!r} lacks {words!r}: {description!r}")
    for name in panels:
        if name not in seen:
            failures.append(f"no panel named {name!r}")
    for name in seen:
        if name not in controls and name not in panels:
            failures.append(f"a control named {name!r} that the test does not know")
    failures += check_tooltips(window, {n: nodes[n] for n in controls if n in nodes}, controls)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
