#!/usr/bin/python3
"""The demo player's answer time by how long it has run, beside its floor
from the same run, and the relay's wait between back-to-back commands.

- EchoHost.exe, a host that writes every command straight back and draws
  nothing, serves Taveno.exe; a framed client times commands sent right after
  the last answer and 1 ms after it, in turns, half of them before the demo
  player's turn and half after it. The first is also the floor of the demo
  player's answer: the same path with a host that does no work.
- taveno-demo-host.exe serves Taveno.exe; the same client sends "Status"
  one at a time, COMMANDS times, and the answer times are shown by how many
  commands came before, with the player's and its wineserver's CPU time a
  command in each band.

tools/run-bench runs it in its Wine world:

    player_bench.py --win32-dir DIR [--commands 10000]
"""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from taveno_bench import Framed, Lines, percentile, windows_path, wineserver_pid  # noqa: E402

MODULE_PORT = 22460
PASSWORD = "bench"
BANDS = ((1, 4), (5, 20), (21, 100), (101, 1000), (1001, 2000), (2001, 5000), (5001, 10000), (10001, 20000))


def write_settings():
    folder = os.environ["TAVENO_MODULE_DIR"]
    with open(os.path.join(folder, "Taveno.ini"), "wb") as ini:
        ini.write(b"[Settings]\r\nPort=%d\r\nPassword=%s\r\nDebugMode=0\r\n" % (MODULE_PORT, PASSWORD.encode()))
    if os.path.exists(os.path.join(folder, "Module.ini")):
        os.remove(os.path.join(folder, "Module.ini"))


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def echo_host(win32_dir, blocks, rounds):
    """Back to back against 1 ms later, in turns."""
    host = Lines(["wine", os.path.join(win32_dir, "bench", "relay", "EchoHost.exe"),
                  windows_path(os.path.join(win32_dir, "Taveno.exe"))], stdin=subprocess.PIPE)
    host.wait_for("registered ", 60)
    client = Framed(MODULE_PORT, PASSWORD, retry_for=30)
    right_after, later = [], []
    n = 0
    for block in range(blocks + 1):
        got_now, got_later = [], []
        for _ in range(rounds):
            n += 1
            got_now.append(client.ask("bench %06d" % n, "bench %06d" % n))
        for _ in range(rounds):
            n += 1
            time.sleep(0.001)
            got_later.append(client.ask("bench %06d" % n, "bench %06d" % n))
        if block:  # the first is the warm-up
            right_after += got_now
            later += got_later
    host.process.stdin.write(b"quit\n")
    host.process.stdin.flush()
    host.wait_for("ended", 30)
    host.process.wait(30)
    client.close()
    return right_after, later


def demo_player(win32_dir, commands):
    player = Lines(["wine", os.path.join(win32_dir, "taveno-demo-host.exe"), "--track-seconds", "3600"])
    try:
        player.wait_for("|Register", 60)
    except SystemExit:
        print("\n".join("player | " + l for l in player.lines))
        raise
    client = Framed(MODULE_PORT, PASSWORD, retry_for=30)
    server = wineserver_pid()
    pid = player.process.pid
    times = []
    cpu = {}
    for band in BANDS:
        first, last = band
        if first > commands:
            break
        before = (cpu_seconds(pid), cpu_seconds(server) if server else 0.0)
        for _ in range(first, min(last, commands) + 1):
            times.append(client.ask("Status", "Status|"))
        after = (cpu_seconds(pid), cpu_seconds(server) if server else 0.0)
        count = min(last, commands) - first + 1
        cpu[band] = ((after[0] - before[0]) / count, (after[1] - before[1]) / count)
    client.close()
    subprocess.run(["wine", "taskkill", "/im", "taveno-demo-host.exe"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)
    try:
        player.process.wait(30)
    except subprocess.TimeoutExpired:
        player.process.kill()
    return times, cpu


def ms(seconds):
    return "%7.2f" % (seconds * 1e3)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--win32-dir", required=True)
    parser.add_argument("--commands", type=int, default=10000)
    parser.add_argument("--blocks", type=int, default=10)
    parser.add_argument("--rounds", type=int, default=100)
    args = parser.parse_args()
    win32_dir = os.path.abspath(args.win32_dir)
    write_settings()

    # The echo host before the demo player and after it: the floor is their
    # median, so that a load that comes and goes falls on both.
    right_after, later = echo_host(win32_dir, args.blocks // 2, args.rounds)
    write_settings()
    times, cpu = demo_player(win32_dir, args.commands)
    write_settings()
    more_right_after, more_later = echo_host(win32_dir, args.blocks - args.blocks // 2, args.rounds)
    right_after += more_right_after
    later += more_later

    print("Back-to-back commands, echo host (it writes each command straight back), %d rounds each, in turns:"
          % len(right_after))
    print("                                  p50 ms  p99 ms")
    print("  sent right after the answer    %s %s" % (ms(percentile(right_after, 50)), ms(percentile(right_after, 99))))
    print("  sent 1 ms after the answer     %s %s" % (ms(percentile(later, 50)), ms(percentile(later, 99))))
    print("  right after / 1 ms after at p50: %.2f" % (percentile(right_after, 50) / percentile(later, 50)))

    floor = percentile(right_after, 50)
    print("The demo player's answer to Status by the commands before it, one at a time "
          "(floor: the echo host's %s ms):" % ms(floor).strip())
    print("  commands        p50 ms  p99 ms  / floor  player CPU ms  wineserver CPU ms  (a command)")
    for band in BANDS:
        first, last = band
        if first > args.commands:
            break
        got = times[first - 1:min(last, args.commands)]
        print("  %5d-%-6d    %s %s %7.2f  %13.2f  %17.2f" % (
            first, min(last, args.commands), ms(percentile(got, 50)), ms(percentile(got, 99)),
            percentile(got, 50) / floor, cpu[band][0] * 1e3, cpu[band][1] * 1e3))
    early = times[4:20]
    late = times[-min(1000, len(times) - 20):]
    print("  the last %d against commands 5-20 at p50: %.2f (goal: the same; well under 15 ms)" % (
        len(late), percentile(late, 50) / percentile(early, 50)))


if __name__ == "__main__":
    main()
