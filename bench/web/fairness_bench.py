#!/usr/bin/python3
"""Fair turns in taveno-web's command queue: one guest sends 200 commands at
once (and sends again each one refused while 32 of it wait) while the owner
sends 10, spaced through the flood: one after each 15 of the guest's have
gone, from the 10th on, so that each meets a full queue however fast the
player answers. For each of the owner's commands: how
many other commands reached the player between its send and its own arrival,
and how long it took. The same run measures the same with the queue in
plain arrival order (taveno-web-arrival-order, built for this comparison
only), in blocks taking turns. tools/run-bench runs it:

    fairness_bench.py --web PATH --arrival-order-web PATH --win32-dir DIR
"""
import argparse
import http.client
import json
import os
import socket
import subprocess
import tempfile
import threading
import time

import websocket  # Debian's python3-websocket

from web_bench import drain, wait_until

MODULE_PORT = 22460
WEB_PORT = 22461
PASSWORD = "fair"
GUEST_COMMANDS = 200
OWNER_COMMANDS = 10
OWNER_FIRST_AFTER = 10  # the guest's commands gone before the owner's first
OWNER_EVERY = 15        # and between the owner's
BLOCKS = 3
ORIGIN = "http://127.0.0.1:%d" % WEB_PORT


class Lines:
    """A program's output lines, each with the time it was read."""

    def __init__(self, args):
        self.lines = []
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            self.lines.append((time.monotonic(), raw.decode("utf-8", "replace").rstrip("\r\n")))

    def wait_for(self, text, seconds):
        wait_until(lambda: any(text in line for _, line in self.lines), seconds, text)


def start_player(win32_dir):
    folder = os.environ["TAVENO_MODULE_DIR"]
    with open(os.path.join(folder, "Taveno.ini"), "wb") as ini:
        ini.write(b"[Settings]\r\nPort=%d\r\nPassword=%s\r\nDebugMode=0\r\n" % (MODULE_PORT, PASSWORD.encode()))
    if os.path.exists(os.path.join(folder, "Module.ini")):
        os.remove(os.path.join(folder, "Module.ini"))
    player = Lines(["wine", os.path.join(win32_dir, "taveno-demo-host.exe"), "--track-seconds", "3600"])
    player.wait_for("|Register", 30)
    return player


def player_commands(player, since):
    """(time read, command) of each command that reached the player after since."""
    return [(at, line.split("|", 1)[1]) for at, line in player.lines
            if at > since and line.startswith("from Taveno: ") and "|" in line]


def post(path, body=None, cookie=None):
    connection = http.client.HTTPConnection("127.0.0.1", WEB_PORT, timeout=10)
    headers = {"Origin": ORIGIN}
    if cookie:
        headers["Cookie"] = cookie
    connection.request("POST", path, json.dumps(body) if body is not None else "", headers)
    response = connection.getresponse()
    data = response.read()
    if response.status not in (200, 204):
        raise SystemExit("BENCH: %s answered %d: %s" % (path, response.status, data))
    cookie_header = response.getheader("Set-Cookie")
    return (json.loads(data) if data else {}), (cookie_header.split(";")[0] if cookie_header else None)


def websocket_of(cookie):
    ws = websocket.create_connection("ws://127.0.0.1:%d/ws" % WEB_PORT, timeout=30, header=["Cookie: " + cookie],
                                     origin=ORIGIN)
    ws.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return ws


def flood(ws, done, progress):
    """The guest: every command at once; each one refused while 32 wait goes
    again when one of the guest's has gone."""
    texts = {n: "Play=%d" % (1001 + n) for n in range(GUEST_COMMANDS)}
    for n, text in texts.items():
        ws.send(json.dumps({"send": text, "id": n}))
    refused, sent = [], 0
    while sent < GUEST_COMMANDS:
        message = json.loads(ws.recv())
        if "sent" in message:
            sent += 1
            progress[0] = sent
            if refused:
                n = refused.pop(0)
                ws.send(json.dumps({"send": texts[n], "id": n}))
        elif "error" in message:
            if "waiting" not in message["error"]:
                raise SystemExit("BENCH: the guest's command was refused: %s" % message["error"])
            refused.append(message["id"])
    done.set()


def one_run(player, web_binary):
    folder = tempfile.mkdtemp(prefix="taveno-fair-bench-")
    password_file = os.path.join(folder, "password")
    with open(password_file, "w") as f:
        f.write(PASSWORD + "\n")
    web = Lines([web_binary, "--module", "127.0.0.1:%d" % MODULE_PORT, "--listen", "127.0.0.1:%d" % WEB_PORT,
                 "--password-file", password_file])
    try:
        web.wait_for("logged in to the module", 30)
        _, owner_cookie = post("/login", {"password": PASSWORD})
        invite, _ = post("/invite", cookie=owner_cookie)
        _, guest_cookie = post("/guest", {"invite": invite["token"]})
        owner, guest = websocket_of(owner_cookie), websocket_of(guest_cookie)
        drain(owner)
        drain(guest)

        start = time.monotonic()
        done = threading.Event()
        progress = [0]
        threading.Thread(target=flood, args=(guest, done, progress), daemon=True).start()
        sent_at = {}
        for k in range(OWNER_COMMANDS):
            wait_until(lambda: progress[0] >= OWNER_FIRST_AFTER + k * OWNER_EVERY, 60, "the guest's commands going")
            text = "owner-%02d" % k
            sent_at[text] = (time.monotonic(), progress[0])
            owner.send(json.dumps({"send": text}))
        if not done.wait(120):
            raise SystemExit("BENCH: the guest's 200 commands did not all go within 120 s")
        wait_until(lambda: sum(1 for _, c in player_commands(player, start) if c.startswith("owner-")) >=
                   OWNER_COMMANDS, 60, "the owner's commands at the player")
        arrived = player_commands(player, start)
        ahead, waits = [], []
        for text, (at, gone) in sent_at.items():
            # The guest's commands the player got before this one, less
            # those that had gone to the module when it was sent.
            index = next(i for i, (_, c) in enumerate(arrived) if c == text)
            ahead.append(sum(1 for _, c in arrived[:index] if c.startswith("Play=")) - gone)
            waits.append(arrived[index][0] - at)
        owner.close()
        guest.close()
        return ahead, waits
    finally:
        web.process.terminate()
        web.process.wait(10)


def summary(label, ahead, waits):
    ordered = sorted(waits)
    return "  %-14s commands ahead of each of the owner's: max %d, mean %.1f; its wait p50 / max %.0f ms / %.0f ms" % (
        label, max(ahead), sum(ahead) / len(ahead), ordered[len(ordered) // 2] * 1000, ordered[-1] * 1000)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", required=True)
    parser.add_argument("--arrival-order-web", required=True)
    parser.add_argument("--win32-dir", required=True)
    args = parser.parse_args()
    player = start_player(args.win32_dir)
    results = {"round robin": ([], []), "arrival order": ([], [])}
    try:
        for _ in range(BLOCKS):
            for label, binary in (("round robin", args.web), ("arrival order", args.arrival_order_web)):
                ahead, waits = one_run(player, binary)
                results[label][0].extend(ahead)
                results[label][1].extend(waits)
    finally:
        subprocess.run(["wine", "taskkill", "/im", "taveno-demo-host.exe"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)
    print("A guest's %d commands at once beside the owner's %d, one each %d of the guest's (%d blocks each, "
          "taking turns):" % (GUEST_COMMANDS, OWNER_COMMANDS, OWNER_EVERY, BLOCKS))
    print(summary("round robin", *results["round robin"]) + "   (goal: at most 2 ahead)")
    print(summary("arrival order", *results["arrival order"]) + "   (no turns; 32 a session still)")


if __name__ == "__main__":
    main()
