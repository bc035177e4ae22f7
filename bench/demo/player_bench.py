#!/usr/bin/python3
"""The demo player's answer time by how long it has run, beside its floor
from the same run, and the relay's wait between back-to-back commands.

- EchoHost.exe, a host that writes every command straight back and draws
  nothing, serves Taveno.exe; a framed client times commands sent right after
  the last answer and 1 ms after it, in turns. The first is also the floor
  of the demo player's answer: the same path with a host that does no work.
- taveno-demo-host.exe serves Taveno.exe; the same client sends "Status"
  one at a time, COMMANDS times, and the answer times are shown by how many
  commands came before, with the player's and its wineserver's CPU time a
  command in each band.

tools/run-bench runs it in its Wine world:

    player_bench.py --win32-dir DIR [--commands 10000]
"""
import argparse
import os
import socket
import struct
import subprocess
import threading
import time

MODULE_PORT = 22460
PASSWORD = "bench"
BANDS = ((1, 4), (5, 20), (21, 100), (101, 1000), (1001, 2000), (2001, 5000), (5001, 10000), (10001, 20000))


def wait_until(condition, seconds, what):
    end = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise SystemExit("BENCH: not within %s s: %s" % (seconds, what))
        time.sleep(0.02)


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * p / 100))]


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def frame(text):
    data = text.encode("cp1252")
    return b"\x02" + struct.pack(">H", len(data)) + data + b"\x03"


class Lines:
    def __init__(self, args, stdin=subprocess.DEVNULL):
        self.lines = []
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=stdin)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            self.lines.append(raw.decode("utf-8", "replace").rstrip("\r\n"))

    def wait_for(self, text, seconds):
        wait_until(lambda: any(text in l for l in self.lines), seconds, text)


class Framed:
    def __init__(self):
        end = time.monotonic() + 30
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", MODULE_PORT), timeout=10)
                break
            except ConnectionRefusedError:
                if time.monotonic() > end:
                    raise
                time.sleep(0.05)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""
        self.sock.sendall(frame("Password=" + PASSWORD))
        if self.read() != "PasswordOK":
            raise SystemExit("BENCH: the module refused the login")

    def read(self):
        while True:
            if len(self.buffer) >= 3:
                length = struct.unpack(">H", self.buffer[1:3])[0]
                if len(self.buffer) >= length + 4:
                    text = self.buffer[3:3 + length].decode("cp1252")
                    self.buffer = self.buffer[length + 4:]
                    return text
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("closed")
            self.buffer += chunk

    def ask(self, text, answer_starts):
        start = time.perf_counter()
        self.sock.sendall(frame(text))
        while not self.read().startswith(answer_starts):
            pass
        return time.perf_counter() - start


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


def wineserver_pid():
    prefix = os.stat(os.environ["WINEPREFIX"])
    wanted = "server-%x-%x" % (prefix.st_dev, prefix.st_ino)
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.path.basename(os.readlink("/proc/%s/cwd" % pid)) == wanted and \
                    open("/proc/%s/comm" % pid).read().startswith("wineserver"):
                return int(pid)
        except OSError:
            pass
    return None


def echo_host(win32_dir, blocks, rounds):
    """Back to back against 1 ms later, in turns."""
    host = Lines(["wine", os.path.join(win32_dir, "bench", "relay", "EchoHost.exe"),
                  windows_path(os.path.join(win32_dir, "Taveno.exe"))], stdin=subprocess.PIPE)
    host.wait_for("registered ", 60)
    client = Framed()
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
    client.sock.close()
    return right_after, later


def demo_player(win32_dir, commands):
    player = Lines(["wine", os.path.join(win32_dir, "taveno-demo-host.exe"), "--track-seconds", "3600"])
    try:
        player.wait_for("|Register", 60)
    except SystemExit:
        print("\n".join("player | " + l for l in player.lines))
        raise
    client = Framed()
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
    client.sock.close()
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

    right_after, later = echo_host(win32_dir, args.blocks, args.rounds)
    print("Back-to-back commands, echo host (it writes each command straight back), %d rounds each, in turns:"
          % len(right_after))
    print("                                  p50 ms  p99 ms")
    print("  sent right after the answer    %s %s" % (ms(percentile(right_after, 50)), ms(percentile(right_after, 99))))
    print("  sent 1 ms after the answer     %s %s" % (ms(percentile(later, 50)), ms(percentile(later, 99))))
    print("  right after / 1 ms after at p50: %.2f" % (percentile(right_after, 50) / percentile(later, 50)))

    write_settings()
    times, cpu = demo_player(win32_dir, args.commands)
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
