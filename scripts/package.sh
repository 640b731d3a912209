#!/usr/bin/env bash
# package.sh -- installs what making the package needs, builds what the package holds (the
# demo, the capture, the data, the icon and manuals: no tests) in build-package/, and makes
# the Debian package build-package/coco-demo_VERSION_ARCH.deb for the release it runs on
# (dpkg-shlibdeps names that release's libraries).
# Install it with: sudo apt-get install ./build-package/coco-demo_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/build_tree.sh
. scripts/build_tree.sh
scripts/setup.sh package
log=build-package/build.log
echo "package: building what the package holds in build-package/ (the output goes to $log)"
# The install, which cpack runs, then leaves the build as it is instead of building
# everything first.
build_tree build-package cmake -S . -B build-package -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDEMO_TESTS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
    -- --target demo demo-capture data install_files || exit 1
echo "package: making the Debian package"
logged "making the package" "$log" env -C build-package cpack -G DEB || exit 1
echo "package: $(ls "$PWD"/build-package/coco-demo_*.deb)"
