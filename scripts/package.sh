#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package patchscribe_VERSION_ARCH.deb (CPack's DEB
# generator over `cmake --install`'s layout under /usr; its dependencies come
# from the binaries through dpkg-shlibdeps) and checks it with lintian.
#   scripts/package.sh [BUILD_FOLDER]     default: build-package; the .deb lands there
# Needs what scripts/setup.sh installs (dpkg-shlibdeps, file, lintian).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
dir=${1:-build-package}
# A new folder gets a release build of the programs alone; a folder built
# already (CI's test build) is reused as it is.
# Debian's hardening flags (all of them, bindnow too) as its own builds get them.
fresh=()
if [ ! -f "$dir/CMakeCache.txt" ]; then
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  fresh=(-DCMAKE_BUILD_TYPE=Release -DPATCHSCRIBE_TESTS=OFF -DPATCHSCRIBE_BENCH=OFF
         "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
         "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)")
fi
cmake -S . -B "$dir" -G Ninja "${fresh[@]}" -DCMAKE_INSTALL_PREFIX=/usr -DPATCHSCRIBE_DEBIAN=ON >/dev/null
cmake --build "$dir" -j "$(nproc)"
rm -f "$dir"/patchscribe_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/patchscribe_*.deb)
echo "$deb"
if command -v lintian >/dev/null; then
  # Findings kept on purpose are listed in packaging/lintian-overrides.
  lintian --fail-on error --suppress-tags-from-file packaging/lintian-overrides "$deb" >&2
fi
