#!/usr/bin/env bash
# Installs what the build needs, builds, and makes the Debian package
# build/orvane_<version>_amd64.deb.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh" "$here/build"
cd "$here/build"
cpack -G DEB >/dev/null
ls "$here"/build/orvane_*_amd64.deb
