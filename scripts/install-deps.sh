#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need, when missing.
# Idempotent: does nothing when every package is present.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  libssl-dev libcurl4-openssl-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  clang libclang-rt-14-dev
  python3 openssl curl hyperfine time
  # The Windows build and its tests under wine (64-bit wine needs no i386 architecture).
  g++-mingw-w64-x86-64 libz-mingw-w64-dev googletest wine wine64
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
# A fresh machine has no package lists yet.
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
