#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every language of po/LINGUAS translates every text of the sources: a text
# written through Tx or TxN that its catalogue lacks, leaves untranslated or
# marks fuzzy fails the test, and so does a catalogue that msgfmt refuses.
#   texts_catalogue_test.sh SOURCE_DIR SOURCE_FILE...   (files relative to SOURCE_DIR)
set -euo pipefail
source_dir=$1
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$source_dir"
xgettext --from-code=UTF-8 --language=C++ --keyword=Tx --keyword=TxN:1,2 \
  -o "$scratch/texts.pot" "$@"
status=0
while read -r language; do
  case $language in '' | '#'*) continue ;; esac
  po=po/$language.po
  echo "== $po"
  msgfmt --check --statistics -o /dev/null "$po" || status=1
  # Without --use-untranslated and --use-fuzzy, such entries count as missing.
  msgcmp "$po" "$scratch/texts.pot" || status=1
done < po/LINGUAS
exit $status
