#!/usr/bin/env bash
# The picture upload benchmark: starts a vsftpd of its own (the test peer script) and runs
# bench_upload against it: UploadPictures, Python's ftplib (ftplib_upload.py) and an lftp
# mirror, each sending the same 500 pictures of 25 KB (5 days, 2 sites). Arguments after the
# build folder go to bench_upload (scripts/bench passes its repetitions and output file).
#
#   bench/upload/run-upload-bench.sh [BUILD_DIR [BENCHMARK_OPTIONS...]]   (default build/default)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build/default}
shift || true
command -v lftp >/dev/null || { echo "lftp is missing: run scripts/install-deps" >&2; exit 1; }
export VELMORA_PEERS_DIR
VELMORA_PEERS_DIR=$(mktemp -d "${TMPDIR:-/tmp}/velmora-bench-peers.XXXXXX")
cleanup() {
  "$src/tests/peers/vsftpd-peer.sh" stop >/dev/null 2>&1 || true
  rm -rf -- "$VELMORA_PEERS_DIR"
}
trap cleanup EXIT
"$src/tests/peers/vsftpd-peer.sh" start >/dev/null
if [ $# -eq 0 ]; then
  set -- --benchmark_counters_tabular=true --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
fi
"$build/bin/bench_upload" "$@"
