#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The account of a run for scripts (--json): over copies of the sample
school with faults put in, the object on standard output alone, valid by
docs/run-account.schema.json, says what each run did and why.

Usage: run_account_test.py CLI SOURCE_DIR"""
import csv
import io
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

import jsonschema

CLI, SOURCE = sys.argv[1], sys.argv[2]
SCHEMA = json.load(open(os.path.join(SOURCE, "docs/run-account.schema.json"), encoding="utf-8"))
EXPORT_TABLES = ["ASIGNOMT", "PROFT", "AULAT", "GRUPOST", "ASIGT", "DIASHORAST"]


def run(*args):
    """Runs the tool with --json; returns (status, account, stderr)."""
    done = subprocess.run([CLI, *args, "--json"], capture_output=True)
    out = done.stdout.decode("utf-8")
    # One JSON object, on one line, and nothing else.
    assert out.endswith("\n") and out.count("\n") == 1, out
    account = json.loads(out)
    jsonschema.validate(account, SCHEMA, cls=jsonschema.Draft7Validator)
    assert account["estado_salida"] == done.returncode, (account, done.returncode)
    return done.returncode, account, done.stderr.decode("utf-8", "replace")


def states(account):
    return {t["tabla"]: t["estado"] for t in account["tablas"]}


class RunAccount(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp()
        self.orve = os.path.join(self.scratch, "orve")
        self.work = os.path.join(self.scratch, "work")
        shutil.copytree(os.path.join(SOURCE, "examples/orve"), self.orve)
        os.mkdir(self.work)

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def export(self, *more):
        return run("export", self.orve, "--work-folder", self.work, *more)

    def test_clean_export_then_import(self):
        status, account, err = self.export()
        self.assertEqual(status, 0)
        self.assertEqual(account["ejecucion"], "exportar")
        self.assertEqual(account["centro"], "46012345")
        self.assertEqual(account["carpeta_orve"], self.orve)
        self.assertEqual(account["carpeta_trabajo"], self.work)
        self.assertEqual((account["resultado"], account["finalizada"], account["error"]), (1, True, None))
        self.assertEqual(account["mensajes"], [{"texto": "Proceso finalizado", "tabla": None}])
        # The human text went to standard error.
        self.assertEqual(err, "Proceso finalizado\n")
        self.assertEqual(states(account), {t: "recreada" for t in EXPORT_TABLES})
        teachers = account["tablas"][1]
        self.assertEqual(teachers["leidos"], teachers["escritos"])
        self.assertEqual(teachers["omitidos"], {"total": 0, "motivos": {}})

        shutil.copy(os.path.join(SOURCE, "examples/tempario/SOLUC.DBF"), self.work)
        status, account, _ = run("import", self.orve, "--work-folder", self.work)
        self.assertEqual(status, 0)
        self.assertEqual(account["ejecucion"], "importar")
        (timetable,) = account["tablas"]
        self.assertEqual((timetable["tabla"], timetable["estado"]), ("ORVE_HORARIO.TXT", "recreada"))
        with open(os.path.join(self.orve, "ORVE_HORARIO.TXT"), "rb") as f:
            lines = f.read().split(b"\r\n")
        self.assertEqual(timetable["escritos"], len([l for l in lines if l.startswith(b"1")]))

    def test_missing_files_keep_their_tables(self):
        os.remove(os.path.join(self.orve, "orve_prof.txt"))
        os.remove(os.path.join(self.orve, "orve_asignatcurso.txt"))
        status, account, _ = self.export()
        self.assertEqual((status, account["resultado"], account["finalizada"]), (1, -1, True))
        self.assertEqual(states(account)["PROFT"], "conservada")
        self.assertEqual(states(account)["ASIGT"], "recreada")
        self.assertEqual(account["mensajes"], [
            {"texto": "No existe archivo de profesores (ORVE_PROF.TXT)", "tabla": "PROFT"},
            {"texto": "No existe archivo de grupos (ORVE_ASIGNATCURSO.TXT)", "tabla": "ASIGT"},
            {"texto": "Proceso finalizado", "tabla": None},
        ])
        # ASIGT was written (without its hours) and has its counts; the kept
        # PROFT has none.
        asigt = account["tablas"][4]
        self.assertGreater(asigt["escritos"], 0)
        self.assertIsNone(account["tablas"][1]["leidos"])

    def test_error_gives_file_line_and_the_tables_after_it(self):
        path = os.path.join(self.orve, "orve_sesiones.txt")
        with open(path, "rb") as f:
            lines = f.read().split(b"\r\n")
        lines[2] = lines[2].replace(b"0800", b"08XX")
        with open(path, "wb") as f:
            f.write(b"\r\n".join(lines))
        status, account, err = self.export()
        self.assertEqual((status, account["finalizada"]), (2, False))
        self.assertEqual(states(account)["DIASHORAST"], "interrumpida")
        self.assertEqual(states(account)["ASIGT"], "recreada")
        error = account["error"]
        self.assertEqual(error["archivo"], path)
        self.assertEqual((error["linea"], error["registro"]), (3, None))
        self.assertEqual(error["consejo"]["clave"], "corregir-linea")
        # The same text, place and advice as on standard error.
        for text in (error["texto"], error["archivo"] + ", ", error["consejo"]["texto"]):
            self.assertIn(text, err)

        # An unreadable file in the third conversion: the later ones never run.
        os.remove(os.path.join(self.orve, "orve_aulas.txt"))
        sock = socket.socket(socket.AF_UNIX)
        sock.bind(os.path.join(self.orve, "orve_aulas.txt"))
        sock.close()
        status, account, _ = self.export()
        self.assertEqual(status, 2)
        self.assertEqual([t["estado"] for t in account["tablas"]],
                         ["recreada", "recreada", "interrumpida", "sin-cambios", "sin-cambios",
                          "sin-cambios"])

    def test_missing_folder(self):
        for mode in ("export", "import"):
            status, account, _ = run(mode, os.path.join(self.orve, "nada"), "--work-folder", self.work)
            self.assertEqual((status, account["centro"], account["finalizada"]), (1, None, False))
            self.assertEqual(account["mensajes"], [{"texto": "No existe la carpeta", "tabla": None}])
            self.assertEqual(set(states(account).values()), {"sin-cambios"})

    def test_unusual_school_code_and_report(self):
        # A header code with a quote, a backslash, a control character and
        # Windows-1252 letters, in a folder whose name is not UTF-8.
        odd = os.path.join(self.scratch, "centro\xe9".encode("latin-1").decode("utf-8", "surrogateescape"))
        os.rename(self.orve, odd)
        path = os.path.join(odd, "orve_asignat.txt")
        with open(path, "rb") as f:
            data = f.read()
        data = data[:51] + b'"\\\x01\xd1\x80\x9dz ' + data[59:]
        with open(path, "wb") as f:
            f.write(data)
        report = os.path.join(self.scratch, "informe.csv")
        status, account, _ = run("export", odd, "--work-folder", self.work, "--report", report)
        self.assertEqual(status, 0)
        self.assertEqual(account["centro"], '"\\\x01\u00d1\u20ac\u009dz')
        self.assertEqual(account["carpeta_orve"], self.scratch + "/centro\\xE9")
        self.assertEqual(account["informe"], report)
        with open(report, encoding="utf-8", newline="") as f:
            rows = list(csv.reader(f))
        self.assertEqual(rows[0][0], "centro")
        self.assertTrue(all(row[0] == account["centro"] for row in rows[1:]))

        # A report that cannot be written ends as the run's error.
        status, account, err = run("export", odd, "--work-folder", self.work, "--report",
                                   os.path.join(self.scratch, "nada", "informe.csv"))
        self.assertEqual((status, account["finalizada"]), (2, True))
        self.assertIn("Cannot create file", account["error"]["texto"])
        self.assertIn(account["error"]["consejo"]["texto"], err)


class TimetableAccount(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp()
        self.orve = os.path.join(self.scratch, "orve")
        self.work = os.path.join(self.scratch, "work")
        self.site = os.path.join(self.scratch, "site")
        shutil.copytree(os.path.join(SOURCE, "examples/orve"), self.orve)
        os.mkdir(self.work)
        subprocess.run([CLI, "export", self.orve, "--work-folder", self.work], check=True,
                       capture_output=True)

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def timetable(self):
        return run("timetable", self.orve, "--work-folder", self.work, "--html", self.site)

    def test_complete_missing_tables_and_no_solution(self):
        status, account, _ = self.timetable()
        self.assertEqual(status, 2)
        self.assertIn("SOLUC", account["error"]["texto"])
        self.assertEqual(account["error"]["consejo"]["clave"], "falta-tabla")
        self.assertIsNone(account["clases"])

        shutil.copy(os.path.join(SOURCE, "examples/tempario/SOLUC.DBF"), self.work)
        status, account, err = self.timetable()
        self.assertEqual((status, account["completas"], account["centro"]), (0, True, "46012345"))
        self.assertEqual(set(states(account).values()), {"leida"})
        pages = [f for f in os.listdir(self.site) if f.endswith(".html")]
        self.assertEqual(account["paginas"]["escritas"], len(pages))
        self.assertIn("grupo-1ESOA.html", pages)
        self.assertEqual(account["mensajes"], [])
        self.assertIn(" clases, ", err)

        for table in ("PROFT", "DIASHORAST"):
            os.remove(os.path.join(self.work, table + ".DBF"))
        status, account, err = self.timetable()
        self.assertEqual((status, account["completas"]), (1, False))
        missing = [t for t in account["tablas"] if t["estado"] == "falta"]
        self.assertEqual([t["tabla"] for t in missing], ["PROFT", "DIASHORAST"])
        self.assertTrue(all(t["falta_en_las_paginas"] for t in missing))
        # Each missing table is said, on standard error with --json.
        self.assertEqual(len(account["mensajes"]), 3)
        for message in account["mensajes"]:
            self.assertIn(message["texto"], err)
        self.assertIn("PROFT", account["mensajes"][0]["texto"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
