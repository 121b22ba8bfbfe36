#!/usr/bin/env bash
# Builds and runs every test: a Release build, then the same tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, then the Windows build's tests under wine, then a short
# run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
fuzz_seconds=${TRELVO_FUZZ_SECONDS:-30}

echo "== Release build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1" \
  -DTRELVO_SANITIZE=ON -DTRELVO_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== Windows build and tests under wine"
windows_start=$SECONDS
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-win -j "$jobs"
# Wine itself now and then fails to start a process under load (CreateProcess error 1359),
# so a failed test gets two more tries here; a real fault fails all three.
ctest --test-dir build-win --output-on-failure -j "$jobs" --repeat until-pass:3
echo "windows stage: $((SECONDS - windows_start))s"

echo "== Fuzz targets, ${fuzz_seconds}s each"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DTRELVO_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs"
pids=()
names=()
for target in build-fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  work=build-fuzz/runs/$name
  rm -rf "$work" && mkdir -p "$work/corpus"
  seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  ( "$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/" "$work/corpus" "${seeds[@]}" >"$work/log" 2>&1 ) &
  pids+=($!)
  names+=("$name")
done
failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz ${names[$i]}: $(grep -Eo 'Done [0-9]+ runs' "build-fuzz/runs/${names[$i]}/log" | tail -n 1)"
  else
    echo "fuzz ${names[$i]}: FAILED"; tail -n 40 "build-fuzz/runs/${names[$i]}/log"; failed=1
  fi
done
[ "$failed" -eq 0 ]
echo "all test stages passed"
