#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window as a screen reader meets it: the program under Xvfb with its own
# session bus, which starts the accessibility bus (at-spi2-core), and
# accessibility_test.py reading the window's tree through AT-SPI.
# Usage: accessibility_test.sh PROGRAM XVFB_HELPERS
# Exit 77 (skipped) when a tool is not installed.
set -euo pipefail
program=$1
helpers=$2
# The Debian interpreter, which python3-pyatspi is installed for.
python=/usr/bin/python3
for tool in Xvfb xdotool dbus-run-session "$python"; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "at-spi2-core is not installed"; exit 77; }
"$python" -c 'import pyatspi' 2>/dev/null || { echo "python3-pyatspi is not installed"; exit 77; }
# shellcheck source=../../scripts/xvfb.sh
source "$helpers"
start_xvfb 1024x768
# A window manager, which makes the window active: Qt shows tooltips only
# in the active window.
if command -v openbox >/dev/null; then
  openbox >/dev/null 2>&1 &
  trap 'kill $! "$xvfb_pid" 2>/dev/null || true' EXIT
  # Until it manages the screen, a window that appears is never made active.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
fi
dbus-run-session -- "$python" "$(dirname "$0")/accessibility_test.py" "$program"
