#!/usr/bin/env bash
# The whole show headless at a fixed step, two builds side by side in the same minutes: each run
# alternates OLD and NEW, N rounds, and prints per build the best and the median wall time, the user
# and system CPU of the best run, and times real time (song length / best wall). The load average
# is printed before and after: on a shared machine say what it was.
#
# usage: bench/whole_show.sh OLD_BINARY NEW_BINARY [ROUNDS=3] [extra halvora options...]
#   e.g. bench/whole_show.sh /work/baseline/halvora build/release/halvora 3
# Defaults: --headless --fps 60 --mode 640x480, the module beside this checkout's assets.
# HALVORA_THREADS=1 in the environment runs both on one thread.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
old="$(realpath "${1:?old binary}")"
new="$(realpath "${2:?new binary}")"
rounds="${3:-3}"
shift $(($# < 3 ? $# : 3))
module="${HALVORA_MODULE:-$root/assets/music/wenmoor.it}"
song_seconds="${HALVORA_SONG_SECONDS:-238.5}"
args=(--headless --fps 60 --mode 640x480 --module "$module" "$@")
scratch="$(mktemp -d "${TMPDIR:-/tmp}/halvora-whole-show.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

run() {  # run NAME BINARY ROUND: appends "wall user sys" to $scratch/NAME
  /usr/bin/time -f "%e %U %S" -o "$scratch/t" "$2" "${args[@]}" >/dev/null 2>"$scratch/err" ||
    { echo "$1 failed:" >&2; cat "$scratch/err" >&2; exit 1; }
  cat "$scratch/t" >> "$scratch/$1"
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)   threads: ${HALVORA_THREADS:-2 where there are 2 cores}"
for ((r = 1; r <= rounds; ++r)); do
  run old "$old" "$r"
  run new "$new" "$r"
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-5s %10s %10s %10s %10s %12s\n' build best_wall median_wall user sys x_real_time
for name in old new; do
  sort -n -k1 "$scratch/$name" > "$scratch/$name.sorted"
  read -r wall user sys < "$scratch/$name.sorted"
  median=$(awk '{w[NR] = $1} END {print w[int(NR / 2) + 1]}' "$scratch/$name.sorted")
  printf '%-5s %10.2f %10.2f %10.2f %10.2f %12.1f\n' "$name" "$wall" "$median" "$user" "$sys" \
    "$(echo "$song_seconds / $wall" | bc -l)"
done
awk 'NR == FNR {if (FNR == 1 || $1 < o) o = $1; next} {if (FNR == 1 || $1 < n) n = $1} END {printf "new is %.2f times as fast as old (best wall)\n", o / n}' \
  "$scratch/old" "$scratch/new"
