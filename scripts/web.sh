#!/usr/bin/env bash
# web.sh -- installs what the web page needs, builds it into build-web/ and says how to
# serve it. build-web/ is a static folder (index.html, demo.js and demo.wasm, the images,
# the soundtrack, the poster): it fetches nothing from anywhere else, so it works from
# any static host and from http://localhost.
# The native build comes first (build/): its data generator makes the images, and its
# capture records the soundtrack and the poster. The page is compiled with Debian's
# emscripten in build-emscripten/; its output goes to build-emscripten/build.log.
# WEB_NATIVE_READY=1 (scripts/test.sh) skips the set-up and the native build, done already.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/build_tree.sh
. scripts/build_tree.sh
# emscripten's tools are Node.js programs that need Debian's own modules (acorn), which a
# Node.js from elsewhere does not look for.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
if [ "${WEB_NATIVE_READY:-0}" != 1 ]; then
    scripts/setup.sh web
    scripts/build.sh data demo-capture
fi
echo "web: building the page in build-web/ (the output goes to build-emscripten/build.log)"
build_tree build-emscripten emcmake cmake -S web -B build-emscripten -DCMAKE_BUILD_TYPE=Release \
    -DDEMO_NATIVE_BUILD="$PWD/build" -DWEB_SITE_DIR="$PWD/build-web" || exit 1
echo "web: the page is in build-web/; serve it with: python3 -m http.server -d build-web 8000, then open http://localhost:8000/"
