#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Reads the window's accessibility tree through AT-SPI, as a screen reader
# does, and checks that every control has the Spanish name and role that say
# what it does, and a description (its tooltip) where one helps.
# Run by accessibility_test.sh, on a display and a session bus of its own.
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

WINDOW_TITLE = "Exportar e importar datos entre Tempario y ORVE"

# name -> (role, words its description must hold; None: no description needed)
CONTROLS = {
    "Exportar de ORVE a Tempario": ("push button", "ORVE"),
    "Importar de Tempario a ORVE": ("push button", "ORVE_HORARIO.TXT"),
    "Salir": ("push button", "Cierra"),
    "Ayuda": ("push button", "F1"),
    "Carpetas": ("list", "doble clic"),
    "Unidad": ("combo box", "Unidad"),
    "Unidades": ("list", None),  # the drive box's list
}
# The window and the panels that group the controls.
PANELS = {WINDOW_TITLE, "Exportar: de ORVE a Tempario", "Importar: de Tempario a ORVE",
          "Carpeta de los ficheros de ORVE"}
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
    env = dict(os.environ)
    env.update(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
               QT_QPA_PLATFORM="xcb", LC_ALL="es_ES.UTF-8", LANG="es_ES.UTF-8")
    env.pop("LANGUAGE", None)
    with tempfile.TemporaryDirectory() as folder:
        env["TRANSTEMPEXORVE_WORK_FOLDER"] = os.path.join(folder, "zwork")
        window_process = subprocess.Popen([program], cwd=folder, env=env)
        try:
            window = find_window(time.time() + 30)
            if window is None:
                print("the window did not appear in the accessibility tree")
                return 1
            return check(window)
        finally:
            window_process.terminate()
            window_process.wait(10)


def check(window):
    failures = []
    seen = {}
    print("the window's accessibility tree:")
    for node, depth in walk(window):
        role = node.getRoleName()
        print(f"{'  ' * depth}{role}: {node.name!r} {node.description!r}")
        if role in CONTROL_ROLES:
            if not node.name:
                failures.append(f"a {role} without a name")
            seen[node.name] = (role, node.description)
        elif node.name in PANELS:
            seen[node.name] = (role, node.description)
    for name, (role, words) in CONTROLS.items():
        if name not in seen:
            failures.append(f"no control named {name!r}")
            continue
        got_role, description = seen[name]
        if got_role != role:
            failures.append(f"{name!r} is a {got_role}, not a {role}")
        if words is not None and words not in description:
            failures.append(f"the description of {name!r} lacks {words!r}: {description!r}")
    for name in PANELS:
        if name not in seen:
            failures.append(f"no panel named {name!r}")
    for name in seen:
        if name not in CONTROLS and name not in PANELS:
            failures.append(f"a control named {name!r} that the test does not know")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
