#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian 12 machine,
# only when something is missing. Safe to run again.
set -euo pipefail

packages=(
    cmake ninja-build g++ make ccache
    googletest libgtest-dev
    g++-mingw-w64-x86-64-posix lld
    wine wine64
    valgrind
    clang-14 libclang-rt-14-dev
    pulseaudio pulseaudio-utils gstreamer1.0-plugins-base gstreamer1.0-plugins-good lame zlib1g-dev
    python3-matplotlib
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The menu movie has its own tools (haxe, fonts, chromium, npm packages).
if [[ -x assets/setup-deps.sh ]]; then
    assets/setup-deps.sh
fi
