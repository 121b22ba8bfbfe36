#!/bin/sh
# Runs a Windows program of the build under wine: wine_launcher.sh PREFIX HOME_LAUNCHER
# PROGRAM [ARGUMENT...]. The wine prefix is the build's own, created on first use; the
# caller's HOME (which wine does not pass on) becomes the program's HOME, or the program
# has none when the caller has none.
set -eu
prefix=$1 home_launcher=$2 program=$3
shift 3
export WINEPREFIX="$prefix" WINEDEBUG=-all
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  # Tests start in parallel; one of them makes the prefix, the others wait for it.
  flock -o "$prefix.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1'
fi
# Wine's server and its helper processes outlive a program and keep the descriptors of the
# program that started them; started here, away from the caller's pipes, they never hold a
# test's output open. A server that runs already makes `wineserver -p` fail at once.
flock -o "$prefix.lock" sh -c \
  'wineserver -p 60 </dev/null >/dev/null 2>&1 && wine wineboot </dev/null >/dev/null 2>&1 || true'
if [ "${HOME+set}" = set ]; then
  export TRELVO_WINDOWS_HOME="$HOME"
else
  unset TRELVO_WINDOWS_HOME
fi
# Wine reads arguments and environment in the Unix side's charset: UTF-8 unless a locale
# is named (its language also sets the ANSI code page).
if [ -z "${LC_ALL:-}${LC_CTYPE:-}${LANG:-}" ]; then
  export LANG=C.UTF-8
fi
# Unix paths are the Z: drive's.
windows_program="Z:$(printf '%s' "$program" | tr / '\\')"
exec wine "$home_launcher" "$windows_program" "$@"
