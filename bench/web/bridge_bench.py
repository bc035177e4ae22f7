#!/usr/bin/python3
"""taveno-web's own cost, each figure beside its floor from the same run, with
a fake module that answers at once, so that only the bridge is measured:

- a round trip, browser -> bridge -> fake module -> back, against a framed
  client straight to the fake module (the floor), and against Debian's
  websockify in front of the same fake module (the alternative a user might
  pick);
- the fan-out: one text of the module reaching 1, 8 and 64 browsers at 100,
  8,192 and 61,440 bytes, against FanOutFloor, which writes one prepared
  WebSocket frame of the same size to each of as many connections;
- the system calls of a round trip and of each further browser, counted
  with strace (for the .exe, its wineserver's too).

The native build runs first, then taveno-web.exe under Wine beside it, each
with its own floor (FanOutFloor natively, FanOutFloor.exe under Wine).
tools/run-bench runs it:

    bridge_bench.py --web PATH --floor PATH [--web-exe PATH --floor-exe PATH]
"""
import argparse
import http.client
import json
import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

import websocket  # Debian's python3-websocket

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from taveno_bench import Framed, Lines, frame, percentile, wait_until, windows_path, wineserver_pid  # noqa: E402

FAKE_MODULE_PORT = 22450
WEB_PORT = 22451
FLOOR_PORT = 22452
WEBSOCKIFY_PORT = 22453
PASSWORD = "bench"
SIZES = (100, 8192, 61440)
BROWSERS = (1, 8, 64)
# Where strace's tables are kept for a closer look, when set.
KEEP_STRACE = os.environ.get("BRIDGE_BENCH_STRACE_DIR")
PAST_TEXTS = 50  # as many as taveno-web keeps for a browser that joins
JSON_AROUND_TEXT = len('{"text":""}')


# ---- the fake module: a process of its own, so that its time is not this
# reader's. It lets any number of clients in, answers "Password=..." with
# "PasswordOK", "Size=N" with N letters, and every other command with itself.

def fake_module(port):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)
    print("listening", flush=True)

    def serve(client):
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        buffer = b""
        while True:
            chunk = client.recv(65536)
            if not chunk:
                return
            buffer += chunk
            answers = []
            while len(buffer) >= 3:
                length = struct.unpack(">H", buffer[1:3])[0]
                if len(buffer) < length + 4:
                    break
                text = buffer[3:3 + length].decode("cp1252")
                buffer = buffer[length + 4:]
                if text.startswith("Password="):
                    answers.append(frame("PasswordOK"))
                elif text.startswith("Size="):
                    answers.append(frame("x" * int(text[5:])))
                else:
                    answers.append(frame(text))
            client.sendall(b"".join(answers))

    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client,), daemon=True).start()


def start_bridge(command, wine):
    folder = tempfile.mkdtemp(prefix="taveno-bridge-bench-")
    password_file = os.path.join(folder, "password")
    with open(password_file, "w") as f:
        f.write(PASSWORD + "\n")
    bridge = Lines(command + ["--module", "127.0.0.1:%d" % FAKE_MODULE_PORT,
                              "--listen", "127.0.0.1:%d" % WEB_PORT,
                              "--password-file", windows_path(password_file) if wine else password_file])
    bridge.wait_for("logged in to the module", 60)
    return bridge


def cookie():
    connection = http.client.HTTPConnection("127.0.0.1", WEB_PORT, timeout=30)
    connection.request("POST", "/login", json.dumps({"password": PASSWORD}))
    response = connection.getresponse()
    response.read()
    return response.getheader("Set-Cookie").split(";")[0]


def browser():
    ws = websocket.create_connection("ws://127.0.0.1:%d/ws" % WEB_PORT, timeout=60, header=["Cookie: " + cookie()],
                                     origin="http://127.0.0.1:%d" % WEB_PORT)
    ws.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    ws.settimeout(0.3)
    try:  # the state, and the past texts of an earlier browser
        while True:
            ws.recv()
    except websocket.WebSocketTimeoutException:
        pass
    ws.settimeout(60)
    return ws


# ---- round trips

def round_trips_framed(client, rounds, first):
    times = []
    for i in range(first, first + rounds):
        text = "bench %06d" % i
        start = time.perf_counter()
        client.sock.sendall(frame(text))
        if client.read() != text:
            raise SystemExit("BENCH: the fake module answered out of turn")
        times.append(time.perf_counter() - start)
    return times


def round_trips_bridge(ws, rounds, first):
    times = []
    for i in range(first, first + rounds):
        text = "bench %06d" % i
        start = time.perf_counter()
        ws.send(json.dumps({"send": text}))
        while json.loads(ws.recv()).get("text") != text:
            pass
        times.append(time.perf_counter() - start)
    return times


def round_trips_websockify(ws, rounds, first):
    times = []
    for i in range(first, first + rounds):
        text = "bench %06d" % i
        wanted = frame(text)
        start = time.perf_counter()
        ws.send_binary(wanted)
        got = b""
        while len(got) < len(wanted):
            got += ws.recv()
        if got != wanted:
            raise SystemExit("BENCH: websockify answered out of turn")
        times.append(time.perf_counter() - start)
    return times


def in_turns(series, blocks, rounds):
    """Each series a block of rounds at a time, in turns, after a block of
    warm-up each: a load that comes and goes falls on all of them alike."""
    results = [[] for _ in series]
    for one in series:
        one(rounds, 0)
    for block in range(blocks):
        for i, one in enumerate(series):
            results[i] += one(rounds, (block + 1) * rounds)
    return results


# ---- the fan-out: one message to every connection, read as raw frames

class FrameCounter:
    """Counts a server's unmasked frames until a message's last one is whole."""

    def __init__(self):
        self.reset()

    def reset(self):
        self.header = b""
        self.left = 0
        self.fin = False
        self.done = False
        self.frames = 0

    def feed(self, data):
        i = 0
        while i < len(data) and not self.done:
            if self.left:
                take = min(self.left, len(data) - i)
                self.left -= take
                i += take
                self.done = self.left == 0 and self.fin
                continue
            header = self.header + data[i:i + 14]
            if len(header) < 2:
                self.header = header
                return
            code = header[1] & 0x7F
            size = 2 + (2 if code == 126 else 8 if code == 127 else 0)
            if len(header) < size:
                self.header = header
                return
            i += size - len(self.header)
            self.header = b""
            self.left = (struct.unpack(">H", header[2:4])[0] if code == 126 else
                         struct.unpack(">Q", header[2:10])[0] if code == 127 else code)
            self.fin = bool(header[0] & 0x80)
            self.frames += 1
            self.done = self.left == 0 and self.fin


def fan_out(sockets, trigger, rounds):
    """From the trigger's send until every socket holds the whole message;
    and the frames that one message took."""
    counters = {s.fileno(): FrameCounter() for s in sockets}
    by_fd = {s.fileno(): s for s in sockets}
    times = []
    frames = 0
    for _ in range(rounds):
        for c in counters.values():
            c.reset()
        waiting = set(counters)
        start = time.perf_counter()
        trigger()
        while waiting:
            ready, _, _ = select.select(list(waiting), [], [], 30)
            if not ready:
                raise SystemExit("BENCH: a browser got no message within 30 s")
            for fd in ready:
                data = by_fd[fd].recv(1 << 18)
                if not data:
                    raise SystemExit("BENCH: a browser's connection closed")
                counters[fd].feed(data)
                if counters[fd].done:
                    waiting.discard(fd)
        times.append(time.perf_counter() - start)
        frames = counters[sockets[0].fileno()].frames
    return times, frames


def drain_raw(sockets, quiet=0.2):
    """Reads what came unasked (a browser's news of another) until all is quiet."""
    while True:
        ready, _, _ = select.select(sockets, [], [], quiet)
        if not ready:
            return
        for s in ready:
            s.recv(1 << 18)


# ---- system calls, counted by strace attached to running processes

class SyscallCount:
    def __init__(self, pids):
        self.outputs = []
        self.tracers = []
        for pid in pids:
            out = tempfile.mktemp(prefix="strace-", suffix=".txt")
            tracer = subprocess.Popen(["strace", "-c", "-f", "-o", out, "-p", str(pid)],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.outputs.append(out)
            self.tracers.append(tracer)
        time.sleep(1.0)  # strace attaches to every thread

    def stop(self):
        totals = []
        for tracer, out in zip(self.tracers, self.outputs):
            tracer.send_signal(signal.SIGINT)
            tracer.wait(30)
            calls = 0
            with open(out) as summary:
                for line in summary:
                    fields = line.split()
                    if fields and fields[-1] == "total":
                        calls = int(fields[3])  # % time, seconds, usecs/call, calls
            if KEEP_STRACE:
                shutil.move(out, os.path.join(KEEP_STRACE, os.path.basename(out)))
            else:
                os.remove(out)
            totals.append(calls)
        return totals


def counted(pids, work):
    """The calls of each process during work, less those of as long a time of
    doing nothing."""
    start = time.monotonic()
    count = SyscallCount(pids)
    work()
    busy = count.stop()
    seconds = time.monotonic() - start
    idle = SyscallCount(pids)
    time.sleep(max(0.0, seconds - 1.0))
    quiet = idle.stop()
    return [max(0, b - q) for b, q in zip(busy, quiet)]


# ---- one build of the bridge, and its floors

def measure(name, bridge_command, floor_command, wine, with_websockify, args):
    figures = {"name": name}
    bridge = start_bridge(bridge_command, wine)
    floor = Lines(floor_command + [str(FLOOR_PORT)])
    floor.wait_for("listening", 60)
    proxy = None
    try:
        framed = Framed(FAKE_MODULE_PORT, PASSWORD)
        ws = browser()
        series = [lambda r, f: round_trips_framed(framed, r, f), lambda r, f: round_trips_bridge(ws, r, f)]
        if with_websockify:
            proxy = Lines(["websockify", "127.0.0.1:%d" % WEBSOCKIFY_PORT, "127.0.0.1:%d" % FAKE_MODULE_PORT])
            wait_until(lambda: try_connect(WEBSOCKIFY_PORT), 30, "websockify listening")
            raw = websocket.create_connection("ws://127.0.0.1:%d/" % WEBSOCKIFY_PORT, timeout=30,
                                              subprotocols=["binary"])
            raw.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            raw.send_binary(frame("Password=" + PASSWORD))
            got = b""
            while len(got) < len(frame("PasswordOK")):
                got += raw.recv()
            series.append(lambda r, f: round_trips_websockify(raw, r, f))
        results = in_turns(series, args.blocks, args.rounds)
        figures["round trip"] = results

        # The system calls of a round trip: the bridge's process (and, under
        # Wine, its wineserver).
        pids = [bridge.process.pid]
        if wine:
            server = wineserver_pid()
            if server:
                pids.append(server)
        rounds = args.syscall_rounds
        calls = counted(pids, lambda: round_trips_bridge(ws, rounds, 10 ** 6))
        figures["calls per round trip"] = [c / rounds for c in calls]

        # The fan-out, browsers added as the table goes on.
        browsers = [ws]
        floor_peers = []
        fan = {}
        for count in BROWSERS:
            # A browser that joins gets the last texts; small ones, so that
            # the large ones of the last row do not hold up its start.
            round_trips_bridge(ws, PAST_TEXTS, 2 * 10 ** 6)
            drain_raw([b.sock for b in browsers[1:]])
            while len(browsers) < count:
                browsers.append(browser())
            while len(floor_peers) < count:
                peer = socket.create_connection(("127.0.0.1", FLOOR_PORT), timeout=30)
                peer.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                floor_peers.append(peer)
            for size in SIZES:
                drain_raw([b.sock for b in browsers] + floor_peers)
                bridge_trigger = lambda: ws.send(json.dumps({"send": "Size=%d" % size}))
                floor_trigger = lambda: floor_peers[0].sendall(b"%d\n" % (size + JSON_AROUND_TEXT))
                rounds = args.fan_rounds
                bridge_times, floor_times, frames = [], [], 0
                fan_out([b.sock for b in browsers], bridge_trigger, 2)  # warm-up
                fan_out(floor_peers, floor_trigger, 2)
                for _ in range(2):
                    got, frames = fan_out([b.sock for b in browsers], bridge_trigger, rounds // 2)
                    bridge_times += got
                    floor_times += fan_out(floor_peers, floor_trigger, rounds // 2)[0]
                fan[(count, size)] = (bridge_times, floor_times, frames)
        figures["fan-out"] = fan

        # The calls of each further browser: 64 browsers against 1, 100 bytes.
        one_trigger = lambda: ws.send(json.dumps({"send": "Size=100"}))
        many = counted(pids, lambda: fan_out([b.sock for b in browsers], one_trigger, rounds))
        figures["calls per further browser"] = [
            (m / rounds - c) / (len(browsers) - 1) for m, c in zip(many, figures["calls per round trip"])]
        floor_peers[0].sendall(b"quit\n")
        for b in browsers:
            b.close()
    finally:
        bridge.stop()
        floor.stop()
        if proxy:
            proxy.stop()
    return figures


def try_connect(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def us(seconds):
    return "%8.1f" % (seconds * 1e6)


def report(figures, with_websockify):
    name = figures["name"]
    rt = figures["round trip"]
    print("-- %s: round trip of a 12-byte command, fake module answering at once (%d rounds each, in turns)"
          % (name, len(rt[0])))
    print("                                          p50 us    p99 us   added at p50")
    floor50 = percentile(rt[0], 50)
    rows = [("framed client straight to it (floor)", rt[0]), ("browser -> taveno-web -> back", rt[1])]
    if with_websockify:
        rows.append(("browser -> websockify -> back", rt[2]))
    for label, times in rows:
        added = "" if times is rt[0] else "%8.1f us" % ((percentile(times, 50) - floor50) * 1e6)
        print("  %-38s %s  %s   %s" % (label, us(percentile(times, 50)), us(percentile(times, 99)), added))
    calls = figures["calls per round trip"]
    further = figures["calls per further browser"]
    print("  system calls per round trip: %s" % " + ".join(
        "%.0f %s" % (c, w) for c, w in zip(calls, ("in taveno-web", "in wineserver"))))
    print("  system calls per further browser (64 against 1, 100 bytes): %s" % " + ".join(
        "%.1f %s" % (c, w) for c, w in zip(further, ("in taveno-web", "in wineserver"))))
    print("-- %s: one text of the module reaching every browser, from the command to the last of them, p50" % name)
    print("   (floor: FanOutFloor writing one prepared frame of the same size to each connection)")
    print("  browsers    bytes  frames   bridge ms    floor ms   ratio")
    for (count, size), (bridge_times, floor_times, frames) in sorted(figures["fan-out"].items()):
        b50, f50 = percentile(bridge_times, 50), percentile(floor_times, 50)
        print("  %8d %8d %7d %11.3f %11.3f %7.2f" % (count, size, frames, b50 * 1e3, f50 * 1e3, b50 / f50))
    b, f, _ = figures["fan-out"][(64, 61440)]
    print("  at 61,440 bytes x 64: %.2f x the floor (goal <= %s)" % (
        percentile(b, 50) / percentile(f, 50), "10 x under Wine" if "exe" in name else "2 x natively"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fake-module", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--web")
    parser.add_argument("--floor")
    parser.add_argument("--web-exe")
    parser.add_argument("--floor-exe")
    parser.add_argument("--blocks", type=int, default=8)
    parser.add_argument("--rounds", type=int, default=50)
    parser.add_argument("--fan-rounds", type=int, default=20)
    parser.add_argument("--syscall-rounds", type=int, default=200)
    args = parser.parse_args()
    if args.fake_module:
        fake_module(args.fake_module)
        return
    if not args.web or not args.floor:
        parser.error("--web and --floor are needed")
    module = Lines([sys.executable, os.path.abspath(__file__), "--fake-module", str(FAKE_MODULE_PORT)])
    module.wait_for("listening", 10)
    with_websockify = shutil.which("websockify") is not None
    try:
        native = measure("native taveno-web", [args.web], [args.floor], False, with_websockify, args)
        report(native, with_websockify)
        sys.stdout.flush()
        if args.web_exe:
            exe = measure("taveno-web.exe under Wine", ["wine", args.web_exe], ["wine", args.floor_exe], True,
                          False, args)
            report(exe, False)
            n50 = percentile(native["round trip"][1], 50) - percentile(native["round trip"][0], 50)
            e50 = percentile(exe["round trip"][1], 50) - percentile(exe["round trip"][0], 50)
            print("-- the .exe beside the native build: it adds %.1f us to a round trip, the native build %.1f us"
                  % (e50 * 1e6, n50 * 1e6))
    finally:
        module.stop()


if __name__ == "__main__":
    main()
