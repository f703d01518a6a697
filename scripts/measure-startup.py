#!/usr/bin/env python3
"""Measures the program's start to its first shown frame and its resident memory when idle.

Run under a display (xvfb-run -a scripts/measure-startup.py BUILD_DIR). Each run starts the program
in a fresh temporary HOME (the first run also creates the settings and the storage tree), waits for
the scene graph's first rendered frame, lets the program sit idle, reads VmRSS from /proc and ends it.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

IDLE_SECONDS = 10
RUNS = 5


def one_run(binary, home, idle_seconds):
    os.makedirs(os.path.join(home, "config", "Varnel"), exist_ok=True)
    ini = os.path.join(home, "config", "Varnel", "Varnel.ini")
    if not os.path.exists(ini):
        with open(ini, "w") as f:
            f.write("[Logging]\nWriteLogToStdOut=true\n")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               QSG_RENDER_TIMING="1",
               QT_LOGGING_RULES="qt.scenegraph.time.renderloop.debug=true")
    start = time.monotonic()
    proc = subprocess.Popen([binary], cwd=home, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, errors="replace")
    first_frame = None
    frame_seen = threading.Event()

    def read():
        nonlocal first_frame
        for line in proc.stdout:
            if first_frame is None and ("Frame rendered" in line or "Frame prepared" in line):
                first_frame = time.monotonic() - start
                frame_seen.set()

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    if not frame_seen.wait(60):
        proc.kill()
        raise SystemExit("no frame within 60 s")
    time.sleep(idle_seconds)
    rss_kb = 0
    with open(f"/proc/{proc.pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                rss_kb = int(line.split()[1])
    proc.terminate()
    try:
        proc.wait(30)
    except subprocess.TimeoutExpired:
        proc.kill()
    return first_frame, rss_kb / 1024.0


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    # The program runs in its temporary HOME: the path must not be relative.
    binary = os.path.abspath(os.path.join(build, "varnel"))
    with tempfile.TemporaryDirectory() as home:
        first, first_rss = one_run(binary, home, IDLE_SECONDS)
        print(f"first start (fresh settings and storage): {first * 1000:.0f} ms to first frame, "
              f"{first_rss:.1f} MB resident after {IDLE_SECONDS} s idle")
        frames, rss = [], []
        for _ in range(RUNS):
            f, r = one_run(binary, home, IDLE_SECONDS)
            frames.append(f * 1000)
            rss.append(r)
        print(f"later starts ({RUNS} runs): first frame median {statistics.median(frames):.0f} ms "
              f"(min {min(frames):.0f}, max {max(frames):.0f}); resident when idle median "
              f"{statistics.median(rss):.1f} MB (max {max(rss):.1f})")


if __name__ == "__main__":
    main()
