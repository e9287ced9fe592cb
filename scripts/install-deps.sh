#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs everything the project needs on a fresh Debian 12 machine (run as root).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
packages=(
  # build
  build-essential cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev libicu-dev
  # window and help
  qt6-base-dev libgl-dev libchm-dev fp-utils
  libxcb1-dev  # the window checks the host window's handle with xcb
  fonts-liberation fonts-dejavu-core
  # independent dBase readers and writers used by the tests
  python3 python3-dbf python3-dbfread gdal-bin
  # running the window without a screen, and looking at it
  xvfb x11-utils xdotool imagemagick
  # locales for the collation tests
  locales
  # hosted mode under Wine: the Windows-side launcher and the tests' own host
  wine wine64 g++-mingw-w64-x86-64
  # fuzzers and the sanitizer build
  clang libclang-rt-14-dev
  # the timetable pages, read back in a real browser; a window manager for the window tests
  chromium openbox
  # the installed product: desktop entry, metainfo and man pages checked
  desktop-file-utils appstream man-db
  # the Debian package: CPack's dependency scan
  dpkg-dev file
  # wall time and peak memory of the timetable benchmark (bench/timetable.sh)
  time
  # the program's own texts: gettext's tools, and Qt's own texts in Spanish
  gettext qt6-translations-l10n
  # accessibility of the window (AT-SPI) and of the timetable pages (axe-core from npm)
  python3-pyatspi at-spi2-core dbus-x11 nodejs
  # Debian's package checker, run on the built package
  lintian
  # the CSV files opened in a real spreadsheet
  libreoffice-calc-nogui
  # FET, the free timetable generator, and an XML parser for its files
  fet libxml2-dev
  # the scripts' JSON: its schema checked, and summed up with jq
  python3-jsonschema jq
)
apt-get update
apt-get install -y --no-install-recommends "${packages[@]}"
# A Spanish locale (the tests of behaviour under a comma locale, and of the
# program's texts) and an English one (the texts' English translation).
for wanted in es_ES en_US; do
  if ! locale -a 2>/dev/null | grep -qi "^$wanted.utf8\$"; then
    sed -i "s/^# *$wanted.UTF-8 UTF-8/$wanted.UTF-8 UTF-8/" /etc/locale.gen
    generate=1
  fi
done
if [ -n "${generate:-}" ]; then locale-gen >/dev/null; fi
