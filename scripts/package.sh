#!/usr/bin/env bash
# package.sh -- sets up, builds and makes the Debian package build/coco-demo_VERSION_ARCH.deb.
# Install it with: sudo apt-get install ./build/coco-demo_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
cd build
cpack -G DEB
echo "package: $(ls "$PWD"/coco-demo_*.deb)"
