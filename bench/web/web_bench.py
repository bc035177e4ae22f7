#!/usr/bin/python3
"""taveno-web's figures, each beside its floor from the same run: the demo
player under Wine with Taveno.exe, a Release build of taveno-web, and HTTP,
WebSocket and framed TCP clients on the Linux side. tools/run-bench runs it:

    web_bench.py --web PATH --win32-dir DIR

The module lets one client in at a time, so the bridge and the framed client
take turns on it, block by block, and a load on the machine that comes and
goes falls on both alike.
"""
import argparse
import http.client
import json
import os
import select
import socket
import subprocess
import sys
import tempfile
import threading
import time

import websocket  # Debian's python3-websocket

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from taveno_bench import Framed, Lines, frame, percentile, wait_until  # noqa: E402

MODULE_PORT = 22440
WEB_PORT = 22441
PASSWORD = "bench"
ARGS = None


def ms(seconds):
    return "%.2f ms" % (seconds * 1000)


def start_player():
    folder = os.environ["TAVENO_MODULE_DIR"]
    with open(os.path.join(folder, "Taveno.ini"), "wb") as ini:
        ini.write(b"[Settings]\r\nPort=%d\r\nPassword=%s\r\nDebugMode=0\r\n" % (MODULE_PORT, PASSWORD.encode()))
    if os.path.exists(os.path.join(folder, "Module.ini")):
        os.remove(os.path.join(folder, "Module.ini"))
    player = Lines(["wine", os.path.join(ARGS.win32_dir, "taveno-demo-host.exe"), "--track-seconds", "3600"])
    player.wait_for("|Register", 30)
    return player


def player_commands(player):
    return [l.split("|", 1)[1] for l in player.lines if l.startswith("from Taveno: ") and "|" in l]


class Web:
    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="taveno-web-bench-")
        password_file = os.path.join(self.folder, "password")
        with open(password_file, "w") as f:
            f.write(PASSWORD + "\n")
        self.run = Lines([ARGS.web, "--module", "127.0.0.1:%d" % MODULE_PORT, "--listen", "127.0.0.1:%d" % WEB_PORT,
                          "--password-file", password_file])
        self.run.wait_for("logged in to the module", 30)

    def rss_kib(self):
        with open("/proc/%d/status" % self.run.process.pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def stop(self):
        self.run.process.terminate()
        self.run.process.wait(10)


def cookie():
    connection = http.client.HTTPConnection("127.0.0.1", WEB_PORT, timeout=10)
    connection.request("POST", "/login", json.dumps({"password": PASSWORD}))
    response = connection.getresponse()
    response.read()
    return response.getheader("Set-Cookie").split(";")[0]


def browser(session):
    ws = websocket.create_connection("ws://127.0.0.1:%d/ws" % WEB_PORT, timeout=30, header=["Cookie: " + session],
                                     origin="http://127.0.0.1:%d" % WEB_PORT)
    ws.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    ws.recv()  # the state; no past texts yet on a fresh start, or a few
    return ws


def drain(ws, quiet=0.2):
    ws.settimeout(quiet)
    try:
        while True:
            ws.recv()
    except websocket.WebSocketTimeoutException:
        pass
    ws.settimeout(30)


def round_trips_bridge(rounds):
    ws = browser(cookie())
    drain(ws)
    times = []
    for i in range(rounds):
        start = time.perf_counter()
        ws.send('{"send": "Status"}')
        while not json.loads(ws.recv()).get("text", "").startswith("Status|"):
            pass
        times.append(time.perf_counter() - start)
    ws.close()
    return times


def round_trips_framed(rounds):
    client = Framed(MODULE_PORT, PASSWORD)
    times = []
    for i in range(rounds):
        start = time.perf_counter()
        client.sock.sendall(frame("Status"))
        while not client.read().startswith("Status|"):
            pass
        times.append(time.perf_counter() - start)
    client.close()
    return times


def fan_out(browsers, rounds, spreads=None):
    """From the command's send to the last of the browsers holding the answer;
    with spreads, also from the first of them to the last."""
    sender = browsers[0]
    times = []
    for i in range(rounds):
        start = time.perf_counter()
        first = None
        sender.send('{"send": "Status"}')
        waiting = {ws.sock.fileno(): ws for ws in browsers}
        while waiting:
            ready, _, _ = select.select(list(waiting), [], [], 10)
            if not ready:
                raise SystemExit("BENCH: a browser got no answer within 10 s")
            for fd in ready:
                if json.loads(waiting[fd].recv()).get("text", "").startswith("Status|"):
                    first = first or time.perf_counter()
                    del waiting[fd]
        end = time.perf_counter()
        times.append(end - start)
        if spreads is not None:
            spreads.append(end - first)
    return times


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", required=True)
    parser.add_argument("--win32-dir", required=True)
    ARGS = parser.parse_args()
    player = start_player()
    try:
        run(player)
    finally:
        subprocess.run(["wine", "taskkill", "/im", "taveno-demo-host.exe"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)


def run(player):
    blocks, rounds = 8, 25
    bridge, framed = [], []
    rss = {}
    for block in range(blocks):
        framed += round_trips_framed(rounds)
        web = Web()
        bridge += round_trips_bridge(rounds)
        if block == blocks - 1:
            rss["none"] = web.rss_kib()
            sessions = [cookie() for _ in range(64)]
            browsers = [browser(s) for s in sessions]
            for ws in browsers:
                drain(ws, 0.05)
            time.sleep(0.5)
            rss["64"] = web.rss_kib()
            spreads, one, sixty_four = [], [], []
            for _ in range(4):  # taking turns, as above
                one += fan_out(browsers[:1], 25)
                for ws in browsers[1:]:  # the answers the others got meanwhile
                    drain(ws, 0.05)
                sixty_four += fan_out(browsers, 25, spreads)
            for ws in browsers:
                ws.close()
            at_once = twenty_at_once(player)
        web.stop()
    taking_turns = twenty_taking_turns(player)

    print("Round trip of Status, p50 / p99 (%d rounds each, in %d blocks taking turns):" % (len(bridge), blocks))
    print("  framed client straight to the module   %s / %s   (floor)" % (ms(percentile(framed, 50)),
                                                                       ms(percentile(framed, 99))))
    print("  browser -> taveno-web -> module -> back  %s / %s   %.2f x the floor at p50 (goal <= 1.15 x)" % (
        ms(percentile(bridge, 50)), ms(percentile(bridge, 99)), percentile(bridge, 50) / percentile(framed, 50)))
    print("An answer of the player reaching every browser, from the command's send to the last one, p50 / p99:")
    print("  1 browser     %s / %s   (floor)" % (ms(percentile(one, 50)), ms(percentile(one, 99))))
    print("  64 browsers   %s / %s   the 63 more add %s at p50" % (
        ms(percentile(sixty_four, 50)), ms(percentile(sixty_four, 99)),
        ms(percentile(sixty_four, 50) - percentile(one, 50))))
    print("  from the first of the 64 to the last: %s / %s (the fan-out itself, this reader's own time included)" % (
        ms(percentile(spreads, 50)), ms(percentile(spreads, 99))))
    print("Memory of taveno-web (resident):")
    print("  no browser       %d KiB" % rss["none"])
    print("  64 idle browsers %d KiB: %.1f KiB a browser (goal < 64 KiB)" % (
        rss["64"], (rss["64"] - rss["none"]) / 64.0))
    print("20 commands at once:")
    print("  20 browsers through taveno-web: %d of 20 reach the player" % at_once)
    print("  20 framed clients taking turns on the module: %d of 20 reach the player, %d lost" % (
        taking_turns, 20 - taking_turns))


def twenty_at_once(player):
    browsers = [browser(cookie()) for _ in range(20)]
    before = len(player_commands(player))
    go = threading.Barrier(20)

    def send(n, ws):
        go.wait()
        ws.send(json.dumps({"send": "at-once-%02d" % n}))

    threads = [threading.Thread(target=send, args=(n, ws)) for n, ws in enumerate(browsers)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    arrived = lambda: len([c for c in player_commands(player)[before:] if c.startswith("at-once-")])
    try:
        wait_until(lambda: arrived() >= 20, 20, "20 commands")
    except SystemExit:
        pass
    for ws in browsers:
        ws.close()
    return arrived()


def twenty_taking_turns(player):
    """Each client as taveno-client does it: connect (a refusal tried again
    for a second), log in, send, wait for the answer, leave."""
    before = len(player_commands(player))
    go = threading.Barrier(20)

    def one(n):
        go.wait()
        try:
            client = Framed(MODULE_PORT, PASSWORD, retry_for=1.0)
            client.sock.settimeout(2)
            client.sock.sendall(frame("turns-%02d" % n))
            client.read()
            client.close()
        except (OSError, ConnectionError, SystemExit):
            pass

    threads = [threading.Thread(target=one, args=(n,)) for n in range(20)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    time.sleep(0.5)  # the last answers reach the player's log
    return len([c for c in player_commands(player)[before:] if c.startswith("turns-")])


if __name__ == "__main__":
    main()
