#!/usr/bin/env bash
# run_gl_tests.sh -- the web build's GL layer (web/gl) and the browser harness, tested:
# builds the native scenes and gluScaleImage test into build/ and the scenes' page with
# emscripten into build-emscripten/tests/web, then runs their CTest entries
# (gl_scale_image_test, web_cdp_test, web_gl_conformance_test). Pictures of every scene,
# native, web and their difference, go to build/tests/web_gl_conformance/.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
mkdir -p build build-emscripten
log=build/gl_tests_build.log
echo "run_gl_tests: building the native scenes in build/ (the output goes to $log)"
if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build build -j"$jobs" --target gl_scenes gl_scale_image_test; } >"$log" 2>&1; then
    echo "run_gl_tests: the native build failed; the end of $log:" >&2
    tail -n 30 "$log" | sed 's/^/    /' >&2
    exit 1
fi
# Debian's emscripten runs its JS tools with node; a node from elsewhere finds Debian's
# node modules (acorn) only through NODE_PATH.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
log=build-emscripten/gl_tests_build.log
echo "run_gl_tests: building the scenes' page in build-emscripten/ (the output goes to $log)"
if ! { emcmake cmake -S web -B build-emscripten &&
    cmake --build build-emscripten -j"$jobs" --target webgl11_scenes; } >"$log" 2>&1; then
    echo "run_gl_tests: the emscripten build failed; the end of $log:" >&2
    tail -n 30 "$log" | sed 's/^/    /' >&2
    exit 1
fi
cd build && ctest --output-on-failure -R '^(gl_scale_image_test|web_cdp_test|web_gl_conformance_test)$'
