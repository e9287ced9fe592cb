#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The README's loop for scripts, run as it stands there over three copies of
# the sample school (two of them under codes of their own, the third broken
# by a time that is not a number), and the CSV summary it collects.
# Usage: scripts_test.sh CLI SOURCE_DIR
set -euo pipefail
cli=$1
source_dir=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin"
ln -s "$(realpath "$cli")" "$scratch/bin/transtempexorve-cli"

# The first sh block of the README's "Scripts" section.
loop=$(awk '/^## Scripts$/ { in_section = 1; next }
            in_section && /^## / { exit }
            in_section && /^```sh$/ { in_block = 1; next }
            in_block && /^```$/ { exit }
            in_block { print }' "$source_dir/README.md")
[ -n "$loop" ] || fail "no loop in the README's Scripts section"
# The man pages show the same loop (roff escapes undone).
for page in "SCRIPTS transtempexorve-cli.1" "GUIONES es/transtempexorve-cli.1"; do
  set -- $page
  man_loop=$(awk -v section=".SH $1" '$0 == section { in_section = 1; next }
                  in_section && /^\.EX$/ { in_block = 1; next }
                  in_block && /^\.EE$/ { exit }
                  in_block { print }' "$source_dir/docs/man/$2" |
             sed -e 's/\\-/-/g' -e 's/\\(aq/'"'"'/g' -e 's/\\e/\\/g')
  [ "$man_loop" = "$loop" ] || fail "the loop of man page $2 differs from the README's:
$man_loop"
done

cd "$scratch"
mkdir centros
for school in a b c; do cp -r "$source_dir/examples/orve" "centros/$school"; done
# The header code (columns 52 to 59) of every file of school b and c.
for school in b c; do
  # School b's code is one that a spreadsheet would take for a formula.
  code=$([ "$school" = b ] && echo '=1+1    ' || echo 46000003)
  for file in centros/$school/*; do
    LC_ALL=C sed -i "s/^\(0.\{50\}\)46012345/\1$code/" "$file"
  done
done
LC_ALL=C sed -i '3s/08000855/08XX0855/' centros/c/orve_sesiones.txt

PATH="$scratch/bin:$PATH" bash -c "$loop"

expected="centro,carpeta,estado_salida,resultado,tablas_sin_recrear,omitidos,error
\"46012345\",\"$scratch/centros/a\",0,1,\"\",0,\"\"
\"'=1+1\",\"$scratch/centros/b\",0,1,\"\",0,\"\"
\"46000003\",\"$scratch/centros/c\",2,1,\"DIASHORAST interrumpida\",0,\"'XX' is not a valid integer value.\""
actual=$(cat resumen.csv)
[ "$actual" = "$expected" ] || fail "resumen.csv:
$actual
expected:
$expected"
# One work folder each, with its tables.
for school in a b c; do [ -f "trabajo/$school/PROFT.DBF" ] || fail "no PROFT for $school"; done
echo "PASS"
