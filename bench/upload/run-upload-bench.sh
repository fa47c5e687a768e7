#!/usr/bin/env bash
# The picture upload benchmark: starts a vsftpd of its own (the test peer script), runs
# bench_upload, then sends the same tree (500 pictures of 25 KB, 5 days, 2 sites) with
# Python's ftplib in the upload's pattern and with an lftp mirror, and prints files/s.
#
#   bench/upload/run-upload-bench.sh [BUILD_DIR]     (default build/default)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build/default}
export VELMORA_PEERS_DIR
VELMORA_PEERS_DIR=$(mktemp -d "${TMPDIR:-/tmp}/velmora-bench-peers.XXXXXX")
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-bench-upload.XXXXXX")
cleanup() {
  "$src/tests/peers/vsftpd-peer.sh" stop >/dev/null 2>&1 || true
  rm -rf -- "$VELMORA_PEERS_DIR" "$work"
}
trap cleanup EXIT
"$src/tests/peers/vsftpd-peer.sh" start >/dev/null
# shellcheck disable=SC1091
. "$VELMORA_PEERS_DIR/vsftpd.env"

echo "== UploadPictures (SQLite, vsftpd)"
"$build/bin/bench_upload" --benchmark_counters_tabular=true --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=false | tee "$work/ours.txt"
# The best repetition, as for the others: the machine's load only ever slows a run down.
ours=$(awk '/^BM_UploadPictures.*real_time +[0-9]/ { for (i = 1; i <= NF; ++i) if ($i ~ /\/s$/) { v = $i + 0; if (v > best) best = v } }
  END { printf "%.0f", best }' "$work/ours.txt")

# The same tree of pictures, as the upload lays it out.
/usr/bin/python3 - "$work/tree" <<'PY'
import os, sys
root = sys.argv[1]
seed = 0
for site in ("500001", "500002"):
    for day in range(1, 6):
        for i in range(25):
            key = "202612%02d%d%06d" % (day, site[-1] == "2", i)
            folder = os.path.join(root, "TruckPicture", "202612", "202612%02d" % day, site)
            os.makedirs(folder, exist_ok=True)
            for channel in (1, 2):
                seed += 1
                with open(os.path.join(folder, "%s_%d.jpg" % (key, channel)), "wb") as f:
                    f.write(os.urandom(25 * 1024))
PY

fresh_base() {
  local name=$1
  mkdir -p "$VELMORA_VSFTPD_ROOT$VELMORA_VSFTPD_WRITABLE/$name"
  chown "$VELMORA_VSFTPD_OWNER" "$VELMORA_VSFTPD_ROOT$VELMORA_VSFTPD_WRITABLE/$name"
  printf '%s\n' "$VELMORA_VSFTPD_WRITABLE/$name"
}

echo "== Python ftplib, the same one-connection pattern (5 runs)"
best_ftplib=0
for run in 1 2 3 4 5; do
  base=$(fresh_base "ftplib$run")
  read -r files seconds < <(/usr/bin/python3 "$src/bench/upload/ftplib_pattern.py" 127.0.0.1 "$VELMORA_VSFTPD_PORT" \
    "$VELMORA_VSFTPD_USER" "$VELMORA_VSFTPD_PASSWORD" "$base" "$work/tree")
  rate=$(awk -v f="$files" -v s="$seconds" 'BEGIN { printf "%.0f", f / s }')
  echo "run $run: $files files in ${seconds}s = $rate files/s"
  [ "$rate" -gt "$best_ftplib" ] && best_ftplib=$rate
done

echo "== lftp mirror -R, active mode (5 runs)"
best_lftp=0
for run in 1 2 3 4 5; do
  base=$(fresh_base "lftp$run")
  start=$(date +%s.%N)
  lftp -u "$VELMORA_VSFTPD_USER,$VELMORA_VSFTPD_PASSWORD" -p "$VELMORA_VSFTPD_PORT" \
    -e "set ftp:passive-mode off; set net:max-retries 1; mirror -R --no-perms $work/tree $base; quit" 127.0.0.1 >/dev/null
  end=$(date +%s.%N)
  rate=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", 500 / (e - s) }')
  echo "run $run: 500 files in $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')s = $rate files/s"
  [ "$rate" -gt "$best_lftp" ] && best_lftp=$rate
done

echo "== files/s: UploadPictures $ours, ftplib pattern (best) $best_ftplib, lftp mirror (best) $best_lftp"
