#!/usr/bin/env bash
# package.sh -- installs what playing needs, builds the demo, its data and what it installs,
# and makes the Debian package build/coco-demo_VERSION_ARCH.deb.
# Install it with: sudo apt-get install ./build/coco-demo_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh play
scripts/build.sh play install_files
cd build
cpack -G DEB
echo "package: $(ls "$PWD"/coco-demo_*.deb)"
