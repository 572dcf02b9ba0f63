#!/usr/bin/env bash
# Installs what building and testing the menu movie needs on Debian 12, only what is missing:
# Haxe, the DejaVu fonts, zlib headers, GoogleTest, Chromium, Node.js with npm, and the
# render tests' npm packages (from package-lock.json). Safe to run again.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

sudo_if_needed() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
need_package() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed" || missing+=("$1")
}

need_package haxe
need_package fonts-dejavu-core
need_package zlib1g-dev
need_package libgtest-dev
need_package chromium
# Any Node.js will do (Debian's 18 or newer); npm comes with some builds and apart with others.
command -v node >/dev/null || need_package nodejs
command -v npm >/dev/null || need_package npm

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup-deps: installing ${missing[*]}"
  sudo_if_needed apt-get update
  sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# npm ci replaces node_modules wholesale: run it only when the lock file changed since the last run.
render="$here/render"
stamp="$render/node_modules/.installed-lock.sha256"
lock_sum="$(sha256sum "$render/package-lock.json" | cut -d' ' -f1)"
if [ "$(cat "$stamp" 2>/dev/null)" != "$lock_sum" ]; then
  echo "setup-deps: npm ci in $render"
  (cd "$render" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
  echo "$lock_sum" >"$stamp"
fi
