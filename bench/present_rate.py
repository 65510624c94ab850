#!/usr/bin/env python3
"""Presenting speed under Xvfb: the show full screen (or in a window) in real time over whole orders.

Prints frames a second from the trace's wall_ms, the interval percentiles and the shortest one, and
the CPU per frame of halvora and of the X server (/proc/PID/stat utime + stime over those orders).

usage: bench/present_rate.py HALVORA SCREEN [--start ORDER] [--orders N] [halvora options...]
  SCREEN e.g. 1920x1080 or 3840x2160; extra options go to halvora (e.g. --presenter renderer, --window).
"""
import csv
import os
import subprocess
import sys
import tempfile
import time


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def start_xvfb(size):
    for number in range(150 + os.getpid() % 300, 500):
        if os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        xvfb = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", f"{size}x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(50):
            if xvfb.poll() is not None:
                break
            if subprocess.run(["xdpyinfo"], env={**os.environ, "DISPLAY": f":{number}"},
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
                return xvfb, f":{number}"
            time.sleep(0.1)
        xvfb.kill()
        xvfb.wait()
    sys.exit("Xvfb did not start")


def read_trace(path):
    """The trace, or while the show runs its temporary (a run renames it into place only at the end)."""
    folder, name = os.path.split(path)
    candidates = [path] + [os.path.join(folder, n) for n in os.listdir(folder)
                           if n.startswith("." + name + ".") and n.endswith(".part")]
    for candidate in candidates:
        try:
            with open(candidate) as f:
                return list(csv.DictReader(f))
        except OSError:
            continue
    return []


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        sys.exit(__doc__)
    halvora, size = os.path.abspath(args[0]), args[1]
    rest = args[2:]
    start, orders = 9, 1
    if "--start" in rest:
        i = rest.index("--start")
        start = int(rest[i + 1])
        del rest[i:i + 2]
    if "--orders" in rest:
        i = rest.index("--orders")
        orders = int(rest[i + 1])
        del rest[i:i + 2]
    xvfb, display = start_xvfb(size)
    work = tempfile.mkdtemp()
    trace = os.path.join(work, "trace.csv")
    env = {**os.environ, "DISPLAY": display, "PULSE_SERVER": "unix:/nonexistent"}
    app = subprocess.Popen([halvora, "--no-dialog", "--mode", "640x480", "--start", str(max(0, start - 1)),
                            "--trace", trace] + rest, cwd=os.path.dirname(halvora), env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    first = last = None
    try:
        # CPU from the first frame of the measured orders to the first frame after them.
        while app.poll() is None:
            rows = read_trace(trace)
            orders_seen = [int(r["order"]) for r in rows if r.get("wall_ms")]
            if first is None and any(o >= start for o in orders_seen):
                first = (cpu_ticks(app.pid), cpu_ticks(xvfb.pid))
            if first is not None and any(o >= start + orders for o in orders_seen):
                last = (cpu_ticks(app.pid), cpu_ticks(xvfb.pid))
                break
            time.sleep(0.02)
    finally:
        app.terminate()
        _, err = app.communicate()
        xvfb.terminate()
        xvfb.wait()
    rows = [r for r in read_trace(trace) if r.get("wall_ms") and start <= int(r["order"]) < start + orders]
    if len(rows) < 3 or first is None or last is None:
        sys.exit(f"no measurement (stderr: {err.strip()})")
    wall = [float(r["wall_ms"]) for r in rows]
    intervals = sorted(b - a for a, b in zip(wall, wall[1:]))
    span = wall[-1] - wall[0]
    tick_ms = 1000.0 / os.sysconf("SC_CLK_TCK")
    frames = len(rows)
    pct = lambda p: intervals[min(len(intervals) - 1, int(p / 100.0 * len(intervals)))]
    steady = sum(1 for i in intervals if abs(i - 1000.0 / 60) <= 2.0) * 100.0 / len(intervals)
    print(f"{size} {' '.join(rest) or 'auto'}: {frames} frames over orders {start}..{start + orders - 1}, "
          f"{(len(wall) - 1) * 1000.0 / span:.2f} fps; interval median {pct(50):.2f} ms, 99th percentile "
          f"{pct(99):.2f} ms, shortest {intervals[0]:.2f} ms, longest {intervals[-1]:.2f} ms, "
          f"{steady:.1f}% within 2 ms of 16.67 ms; CPU per frame: "
          f"halvora {(last[0] - first[0]) * tick_ms / frames:.2f} ms, "
          f"X server {(last[1] - first[1]) * tick_ms / frames:.2f} ms"
          f"; load {os.getloadavg()[0]:.1f}")
    if err.strip():
        print("stderr:", err.strip())


if __name__ == "__main__":
    main()
