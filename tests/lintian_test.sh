#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Debian's package checker on the built package: no error and no warning
# (informational tags are listed, not counted against it). Run by
# scripts/package-check.sh after it has built the package.
#   lintian_test.sh DEB
set -euo pipefail
deb=$1
command -v lintian >/dev/null || { echo "FAIL: lintian is not installed" >&2; exit 1; }
# lintian says so when it runs as root; that line is not about the package.
report=$(lintian --display-info "$deb" 2>&1 | grep -v 'running with root privileges' || true)
[ -z "$report" ] || echo "$report"
if grep -E '^[EW]: ' <<<"$report" >/dev/null; then
  echo "FAIL: lintian reports errors or warnings on $deb" >&2
  exit 1
fi
echo "lintian: no error and no warning on $(basename "$deb")"
