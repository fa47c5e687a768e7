#!/bin/sh
# Starts the camera simulator on a free loopback port, runs the C client against it and
# stops the simulator again. Usage: run_video_c_client.sh SIMULATOR CLIENT
set -eu
sim=$1
client=$2
folder=$(mktemp -d)
password="c-client-$$"
out="$folder/sim.out"
VELMORA_CAMERA_SIM_PASSWORD=$password "$sim" --port 0 --user admin --fps 25 >"$out" &
pid=$!
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true; rm -rf "$folder"' EXIT
tries=0
while [ ! -s "$out" ]; do
  tries=$((tries + 1))
  if [ $tries -gt 100 ] || ! kill -0 $pid 2>/dev/null; then
    echo "camera simulator did not start" >&2
    exit 1
  fi
  sleep 0.1
done
port=$(head -n 1 "$out")
VELMORA_HOME=$folder "$client" "$port" admin "$password" "$folder"
