#!/usr/bin/env bash
# package.sh -- installs what making the package needs, builds what the package holds (the
# demo, the capture, the data, the icon and manuals: no tests) in build-package/, and makes
# the Debian package build-package/coco-demo_VERSION_ARCH.deb for the release it runs on
# (dpkg-shlibdeps names that release's libraries).
# Install it with: sudo apt-get install ./build-package/coco-demo_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh package
mkdir -p build-package
log=build-package/build.log
: >"$log"
echo "package: building what the package holds in build-package/ (the output goes to $log)"
status=0
# The install, which cpack runs, then leaves the build as it is instead of building
# everything first.
{ cmake -S . -B build-package -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMO_TESTS=OFF \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON &&
    cmake --build build-package -j"$(nproc)" --target demo demo-capture data install_files &&
    echo "package: making the Debian package" >&3 &&
    (cd build-package && cpack -G DEB); } 3>&1 >>"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    echo "package: that failed (status $status); the end of $log:" >&2
    tail -n 30 "$log" | sed 's/^/    /' >&2
    exit 1
fi
echo "package: $(ls "$PWD"/build-package/coco-demo_*.deb)"
