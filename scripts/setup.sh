#!/usr/bin/env bash
# setup.sh -- installs the Debian packages the demo, its tools and its tests need.
# Installs only what is missing; uses sudo when not run as root.
set -euo pipefail

PACKAGES=(
    build-essential cmake pkg-config
    libsdl1.2-compat-dev
    libgl-dev libglu1-mesa-dev libegl-dev libgl1-mesa-dri
    libfluidsynth-dev fluid-soundfont-gm timgm6mb-soundfont
    libfreetype-dev fonts-dejavu-core zlib1g-dev
    ffmpeg
    libgtest-dev libbenchmark-dev
    clang libclang-rt-dev
    imagemagick netpbm python3-pil
)

missing=()
for package in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
