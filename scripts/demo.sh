#!/usr/bin/env bash
# The main command for newcomers: installs the packages, builds the bridge, starts the local
# reference service with demo keys, writes demo settings (keys scrambled by tools/scramble.py)
# and runs one translation through build/Trelvo_py. Everything it starts stops on exit.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${TRELVO_BUILD_DIR:-build}

bash scripts/install-deps.sh
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" -j

work=$(mktemp -d)
service_pid=""
cleanup() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Demo keys, known only to the local reference service; never put real keys here.
demo_access_key=AKLTdemoAccessKey0001
demo_secret_key=ZGVtby1zZWNyZXQta2V5LTAwMDE=
scrambler_key=D3moScramblerKey12345
source_text="Hello, world"

printf '{"accessKey": "%s", "secretKey": "%s"}\n' "$demo_access_key" "$demo_secret_key" \
  >"$work/service-keys.json"
python3 tools/reference_service.py --port 0 --config "$work/service-keys.json" >"$work/service.out" &
service_pid=$!
for _ in $(seq 50); do
  grep -q '^listening on ' "$work/service.out" && break
  sleep 0.1
done
host=$(sed -n 's/^listening on //p' "$work/service.out")
[ -n "$host" ] || { echo "the reference service did not start" >&2; exit 1; }
echo "reference service listening on $host"

python3 tools/scramble.py settings "$host" "$demo_access_key" "$demo_secret_key" "$scrambler_key" \
  >"$work/settings.json"
hash=$(python3 tools/scramble.py hash "$source_text" "$demo_access_key" "$demo_secret_key")
input=$(python3 -c 'import json, sys; print(json.dumps({"sourceText": sys.argv[1], "sourceLan": "en",
  "targetLan": "zh", "hash": sys.argv[2], "region": "cn-north-1"}))' "$source_text" "$hash")

echo "translating \"$source_text\" (en -> zh):"
# A clean HOME and no ONDERA_* pair, so a real credentials file of the user is not used here.
env -u ONDERA_ACCESSKEY -u ONDERA_SECRETKEY HOME="$work" TRELVO_SETTINGS="$work/settings.json" \
  "$build_dir/Trelvo_py" --action ondera --inputJsonStr "$input" --outputFile "$work/answer.json"
python3 -c 'import json, sys; answer = json.load(open(sys.argv[1]))
print("translation:", answer["TranslationList"][0]["Translation"])' "$work/answer.json"
