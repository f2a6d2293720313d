#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package (scripts/package.sh), installs it with apt-get,
# runs both commands' basics from PATH, and removes the package again.
#   scripts/package-check.sh [BUILD_FOLDER]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
deb=$(scripts/package.sh "${1:-build-package}" | tail -n 1)
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get install -y -qq --no-install-recommends "$(realpath "$deb")" >/dev/null
trap '$sudo apt-get remove -y -qq patchscribe >/dev/null' EXIT
status=0
(cd / && command -v patchscribe-cli && patchscribe-cli --version && patchscribe-cli models) || status=1
dpkg -L patchscribe | grep -qx /usr/share/patchscribe/patchscribe.INI || { echo "no settings file" >&2; status=1; }
exit $status
