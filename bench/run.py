#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The harness of whole runs: export and import of a generated district at
each scale S, against the least that the same file work takes, and against
peers when they are installed. Started by bench/run.sh, which builds first.

For each S it generates the district (bench/make_district), then measures:
- export and import of transtempexorve-cli: wall time and CPU time (user and
  system; best of 3), which a loaded machine stretches less, and peak
  memory (maximum resident set, which counts the pages of mapped files as
  well as the heap, as `top` shows them);
- the limit: bench/io_limit reading the same input files and writing the same
  output files, each synced (best of 3);
- peers, when installed: GDAL's ogr2ogr writing the six tables from CSV files
  of their rows, python3-dbf writing the rows of ASIGT (best of 3).
It prints one table, the growth for each doubling of the data and whether the
targets hold, and writes them as Markdown to bench/results.md (or --out).

The district has the wide shape by default (long names, many more subjects
than groups, lookups scattered over tables larger than the engine's block
cache; see bench/district.h); --shape classic gives the earlier one.
"""
import math
import argparse
import csv
import os
import shutil
import subprocess
import sys
import tempfile
import time

ORVE_FILES = ["orve_asignat.txt", "ORVE_ACTIVIDADES.TXT", "orve_prof.txt", "orve_aulas.txt",
              "orve_grupo.txt", "orve_asignatgrupo.txt", "orve_asignatcurso.txt",
              "orve_sesiones.txt"]
TABLES = ["ASIGNOMT", "PROFT", "AULAT", "GRUPOST", "ASIGT", "DIASHORAST"]
IMPORT_TABLES = ["SOLUC", "GRUPOST", "PROFT", "AULAT", "ASIGNOMT", "DIASHORAST"]
REPEATS = 3  # --repeats


def timed(argv, **kwargs):
    """Runs argv; returns (wall seconds, peak resident memory in MiB, CPU seconds)."""
    start = time.perf_counter()
    process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, **kwargs)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"run.py: {' '.join(argv)} ended with status {process.returncode}")
    return elapsed, usage.ru_maxrss / 1024, usage.ru_utime + usage.ru_stime


def best(argv, **kwargs):
    """The least wall time, the largest peak memory and the least CPU time."""
    runs = [timed(argv, **kwargs) for _ in range(REPEATS)]
    return (min(t for t, _, _ in runs), max(m for _, m, _ in runs), min(c for _, _, c in runs))


def limit(io_limit, reads, writes):
    argv = [io_limit]
    for path in reads:
        argv += ["-r", path]
    for reference, output in writes:
        argv += ["-w", reference, output]
    times = []
    for _ in range(REPEATS):
        out = subprocess.run(argv, check=True, capture_output=True, text=True).stdout
        times.append(float(out))
    return min(times)


def dbf_rows_as_csv(table, csv_path):
    """The rows of a table as CSV, by GDAL (untimed preparation)."""
    subprocess.run(["ogr2ogr", "-f", "CSV", csv_path, table], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def peer_ogr2ogr(work, scratch):
    csvs = []
    for name in TABLES:
        path = os.path.join(scratch, name + ".csv")
        dbf_rows_as_csv(os.path.join(work, name + ".DBF"), path)
        csvs.append((name, path))
    out_dir = os.path.join(scratch, "ogr")
    times = []
    for _ in range(REPEATS):
        shutil.rmtree(out_dir, ignore_errors=True)
        os.makedirs(out_dir)
        start = time.perf_counter()
        for name, path in csvs:
            subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile",
                            os.path.join(out_dir, name + ".dbf"), path],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return min(times)


PY_DBF_WRITER = r"""
import csv, sys, time, dbf
rows = list(csv.reader(open(sys.argv[1], newline="", encoding="utf-8")))[1:]
fields = ("CASIG C(10); CPROF C(10); CGRUP C(10); CAULA C(10); CTAREA C(10); TURNO C(1); "
        "NIVEL C(5); CURSO C(3); GRUPO C(2); HORAS N(19,4); SESIONES C(20); NCONEX C(4); "
        "CASIGORVE C(20); CODIDIORVE C(6)")
start = time.perf_counter()
table = dbf.Table(sys.argv[2], fields, codepage="cp1252", dbf_type="db3")
table.open(dbf.READ_WRITE)
for row in rows:
    row[9] = float(row[9] or 0)
    table.append(tuple(row))
table.close()
print(time.perf_counter() - start)
"""


def peer_python_dbf(python, work, scratch):
    source = os.path.join(scratch, "ASIGT.csv")
    if not os.path.exists(source):
        dbf_rows_as_csv(os.path.join(work, "ASIGT.DBF"), source)
    script = os.path.join(scratch, "write_asigt.py")
    with open(script, "w") as f:
        f.write(PY_DBF_WRITER)
    times = []
    for _ in range(REPEATS):
        target = os.path.join(scratch, "PYASIGT.DBF")
        if os.path.exists(target):
            os.remove(target)
        out = subprocess.run([python, script, source, target], check=True,
                             capture_output=True, text=True).stdout
        times.append(float(out))
    return min(times)


def python_with_dbf():
    """A Python that imports python3-dbf (Debian's, when ours lacks it), or None."""
    for python in (sys.executable, "/usr/bin/python3"):
        if os.path.exists(python) and subprocess.run(
                [python, "-c", "import dbf"], capture_output=True).returncode == 0:
            return python
    return None


def measure(scale, build, scratch_root, with_peers, shape):
    scratch = os.path.join(scratch_root, f"S{scale}")
    shutil.rmtree(scratch, ignore_errors=True)
    orve, work, copies = (os.path.join(scratch, d) for d in ("orve", "work", "limit"))
    os.makedirs(copies)
    subprocess.run([os.path.join(build, "bench", "make_district"), str(scale), orve, work]
                   + (["wide"] if shape == "wide" else []), check=True)
    cli = os.path.join(build, "shell", "transtempexorve-cli")
    io_limit = os.path.join(build, "bench", "io_limit")
    result = {"S": scale, "peers": {}}

    result["export"] = best([cli, "export", orve, "--work-folder", work])
    result["export_limit"] = limit(
        io_limit, [os.path.join(orve, f) for f in ORVE_FILES],
        [(os.path.join(work, t + ".DBF"), os.path.join(copies, t + ".DBF")) for t in TABLES])
    result["import"] = best([cli, "import", orve, "--work-folder", work])
    result["import_limit"] = limit(
        io_limit,
        [os.path.join(work, t + ".DBF") for t in IMPORT_TABLES] + [os.path.join(orve, ORVE_FILES[0])],
        [(os.path.join(orve, "ORVE_HORARIO.TXT"), os.path.join(copies, "ORVE_HORARIO.TXT"))])
    result["input_mb"] = {
        "export": sum(os.path.getsize(os.path.join(orve, f)) for f in ORVE_FILES) / 1e6,
        "import": os.path.getsize(os.path.join(work, "SOLUC.DBF")) / 1e6,
    }
    if with_peers and shutil.which("ogr2ogr"):
        result["peers"]["ogr2ogr: the six tables from CSV"] = ("export", peer_ogr2ogr(work, scratch))
    python = python_with_dbf() if with_peers and shutil.which("ogr2ogr") else None
    if python:
        result["peers"]["python3-dbf: the rows of ASIGT"] = (
            "export", peer_python_dbf(python, work, scratch))
    shutil.rmtree(scratch, ignore_errors=True)
    return result


def tables(results):
    """The results as Markdown tables."""
    lines = ["| S | run | input (MB) | ours (s) | ours, CPU (s) | limit (s) | ours / limit "
             "| peak memory (MiB) | growth from previous S | growth per doubling |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    previous = None
    for r in results:
        for run in ("export", "import"):
            ours, memory, cpu = r[run]
            growth = per_doubling = ""
            if previous is not None:
                growth = f"{ours / previous[run][0]:.2f}x for {r['S'] / previous['S']:g}x the data"
                per_doubling = (f"{doubling_growth(previous, r, run):.2f}x "
                                f"(CPU {doubling_growth(previous, r, run, 2):.2f}x)")
            lines.append(f"| {r['S']} | {run} | {r['input_mb'][run]:.1f} | {ours:.3f} | {cpu:.3f} "
                         f"| {r[run + '_limit']:.3f} | {ours / r[run + '_limit']:.1f}x "
                         f"| {memory:.1f} | {growth} | {per_doubling} |")
        previous = r
    peer_lines = ["| S | peer | time (s) | peer / ours |", "|---|---|---|---|"]
    for r in results:
        for name, (run, seconds) in r["peers"].items():
            peer_lines.append(f"| {r['S']} | {name} | {seconds:.3f} | {seconds / r[run][0]:.1f}x |")
    out = "\n".join(lines)
    if len(peer_lines) > 2:
        out += "\n\nPeers (the same rows, against our whole export):\n\n" + "\n".join(peer_lines)
    return out + "\n\nTargets:\n\n" + "\n".join(targets(results)) + "\n"


def doubling_growth(before, after, run, which=0):
    """The growth of a run's wall time (or CPU time, which=2) for each doubling
    of S between two scales."""
    doublings = math.log2(after["S"] / before["S"])
    return (after[run][which] / before[run][which]) ** (1 / doublings)


def targets(results):
    """The targets that these scales can tell, each with its figures."""
    out = []
    by_scale = {r["S"]: r for r in results}

    def say(ok, text):
        out.append(f"- {'met' if ok else 'NOT MET'}: {text}")

    for run in ("export", "import"):
        for s in (100, 200):
            if s in by_scale:
                r = by_scale[s]
                ratio = r[run][0] / r[run + "_limit"]
                say(ratio <= 6, f"{run} at S = {s} within 6x its limit ({ratio:.1f}x)")
        for a, b in ((100, 200), (200, 400)):
            if a in by_scale and b in by_scale:
                g = doubling_growth(by_scale[a], by_scale[b], run)
                cpu = doubling_growth(by_scale[a], by_scale[b], run, 2)
                say(g <= 2.2, f"{run} grows at most 2.2x from S = {a} to {b} ({g:.2f}x; "
                    f"CPU time {cpu:.2f}x)")
        if 200 in by_scale:
            m = by_scale[200][run][1]
            say(m < 96, f"{run} peak memory at S = 200 under 96 MiB ({m:.1f} MiB)")
            if 400 in by_scale:
                m4 = by_scale[400][run][1]
                say(m4 <= 1.25 * m, f"{run} peak memory at S = 400 at most 25% above S = 200 "
                    f"({m4:.1f} MiB, {100 * (m4 / m - 1):+.0f}%)")
    for r in results:
        for name, (run, seconds) in r["peers"].items():
            say(seconds > r[run][0], f"ahead of {name} at S = {r['S']} "
                f"({seconds / r[run][0]:.1f}x)")
    return out


def main():
    global REPEATS
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("scales", nargs="*", type=int, default=[25, 100])
    parser.add_argument("--build", default="build")
    parser.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "results.md"))
    parser.add_argument("--no-peers", action="store_true")
    parser.add_argument("--peer-scales", type=int, nargs="+", metavar="S",
                        help="measure the peers only at these scales (default: all)")
    parser.add_argument("--shape", choices=("wide", "classic"), default="wide")
    parser.add_argument("--repeats", type=int, default=REPEATS,
                        help="runs of each measurement, the best taken (default 3)")
    args = parser.parse_args()
    REPEATS = max(args.repeats, 1)
    load_before = os.getloadavg()[0]
    scratch_root = tempfile.mkdtemp(prefix="tto-bench-")
    try:
        results = [measure(s, args.build, scratch_root,
                           not args.no_peers and (not args.peer_scales or s in args.peer_scales),
                           args.shape)
                   for s in args.scales]
    finally:
        shutil.rmtree(scratch_root, ignore_errors=True)
    text = tables(results)
    print(text, end="")
    with open(args.out, "w") as f:
        f.write("Measured by `bash bench/run.sh " + " ".join(map(str, args.scales)) + "` "
                + f"(the {args.shape} district) on "
                + f"a machine of {os.cpu_count()} cores, "
                + time.strftime("%Y-%m-%d %H:%M") + f", load average {load_before:.1f} before and "
                + f"{os.getloadavg()[0]:.1f} after (other work on the machine shows in the times). "
                + f"Times are the best of {REPEATS}.\n\n" + text)


if __name__ == "__main__":
    main()
