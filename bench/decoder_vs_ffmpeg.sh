#!/bin/sh
# Our MPEG-1 intra decoder against ffmpeg's, one thread each, both producing 32-bit pixels.
# Usage: bench/decoder_vs_ffmpeg.sh [BUILD_DIR]   (default build/release, halvora-decode-timing built)
# Environment: N (pictures; ffmpeg is timed on N and 3N pictures and the difference divided by 2N,
# which cancels its start-up), ROUNDS (best of, for ffmpeg), QSCALES (default "2 4 8").
# Both sides are timed by processor time. Streams: ffmpeg encodes two sources as intra pictures (one sequence header, group header, picture
# and its slices each, default matrices), the subset our decoder reads. Prints per stream the
# time per picture of each decoder and the speed ratio ours / ffmpeg (above 1: ours is faster).
set -eu
build=${1:-build/release}
timing=$build/halvora-decode-timing
n=${N:-400}
rounds=${ROUNDS:-5}
qscales=${QSCALES:-2 4 8}
[ -x "$timing" ] || { echo "no $timing: build the target halvora-decode-timing" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 2; }
command -v python3 >/dev/null || { echo "python3 is needed to time ffmpeg" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# name and lavfi graph of each source: a synthetic pattern, and a detailed natural-looking picture.
sources="testsrc2|testsrc2=size=320x240:rate=25
mandelbrot|mandelbrot=size=320x240:rate=25,noise=alls=12:allf=t"

encode() {  # graph qscale pictures out
    ffmpeg -nostdin -v error -y -f lavfi -i "$1" -frames:v "$3" -pix_fmt yuv420p -c:v mpeg1video -g 1 -bf 0 \
        -qscale:v "$2" -threads 1 -f mpeg1video "$4"
}
# Best of $rounds processor times (user + system), in ns, of ffmpeg decoding a file to bgr0 and
# discarding it. Processor time, not wall time: the machine is shared.
ffmpeg_ns() {
    python3 - "$1" "$rounds" <<'PY'
import resource, subprocess, sys
path, rounds = sys.argv[1], int(sys.argv[2])
best = None
for _ in range(rounds):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-f", "mpegvideo", "-i", path,
                    "-threads", "1", "-filter_threads", "1", "-pix_fmt", "bgr0", "-f", "null", "-"], check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    t = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    best = t if best is None else min(best, t)
print(int(best * 1e9))
PY
}

printf '%-12s %6s %8s %14s %14s %8s\n' source qscale bytes ours_us/pic ffmpeg_us/pic ratio
echo "$sources" | while IFS='|' read -r name graph; do
    for q in $qscales; do
        small=$tmp/$name-q$q-n.m1v
        large=$tmp/$name-q$q-3n.m1v
        encode "$graph" "$q" "$n" "$small"
        encode "$graph" "$q" $((3 * n)) "$large"
        ours=$("$timing" "$large" | awk '{print $3}')
        t1=$(ffmpeg_ns "$small")
        t3=$(ffmpeg_ns "$large")
        bytes=$(( $(wc -c <"$large") / (3 * n) ))
        awk -v name="$name" -v q="$q" -v b="$bytes" -v ours="$ours" -v t1="$t1" -v t3="$t3" -v n="$n" 'BEGIN {
            theirs = (t3 - t1) / (2 * n)
            printf "%-12s %6d %8d %14.1f %14.1f %7.2fx\n", name, q, b, ours / 1000, theirs / 1000, theirs / ours
        }'
    done
done
