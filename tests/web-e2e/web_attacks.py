#!/usr/bin/python3
"""taveno-web attacked from outside: what a stranger on the network can send
before logging in, floods, slow peers and many addresses (all on loopback:
127.x.y.z are this machine's own). A small module stand-in speaks the
module's framing, so that each test can send the texts it needs; each test
starts its own taveno-web. Run by ctest (label e2e):

    web_attacks.py --web PATH [--wine] --module-port N --web-port N

--wine runs PATH (taveno-web.exe) under Wine (the Wine world of ./run-tests).
Every wait has a deadline; nothing sleeps for a fixed time alone.
"""
import argparse
import http.client
import json
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import websocket  # Debian's python3-websocket

import webclient
from webclient import wait_until, windows_path

PASSWORD = "sofa-7"
ARGS = None


def frame(text):
    payload = text.encode("cp1252")
    return b"\x02" + struct.pack(">H", len(payload)) + payload + b"\x03"


class FakeModule:
    """The module's side: takes the login, records the texts, sends what a
    test asks for."""

    def __init__(self, port):
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", port))
        self.server.listen(4)
        self.texts = []
        self.connections = 0
        self.client = None
        self.lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            with self.lock:
                self.connections += 1
                self.client = client
            threading.Thread(target=self._read, args=(client,), daemon=True).start()

    def _read(self, client):
        buffer = b""
        while True:
            try:
                data = client.recv(65536)
            except OSError:
                return
            if not data:
                return
            buffer += data
            while len(buffer) >= 4 and buffer[0] == 2:
                size = struct.unpack(">H", buffer[1:3])[0]
                if len(buffer) < size + 4:
                    break
                text = buffer[3:3 + size].decode("cp1252", "replace")
                buffer = buffer[size + 4:]
                if text.startswith("Password="):
                    client.sendall(frame("PasswordOK" if text == "Password=" + PASSWORD else "PasswordWrong"))
                else:
                    with self.lock:
                        self.texts.append(text)

    def send(self, data):
        with self.lock:
            client = self.client
        client.sendall(data)

    def close(self):
        try:
            self.server.shutdown(socket.SHUT_RDWR)  # wakes the accepting thread, which holds the port
        except OSError:
            pass
        self.server.close()
        with self.lock:
            if self.client:
                self.client.close()


class Web:
    """taveno-web on 127.0.0.1 towards the fake module."""

    def __init__(self, *extra):
        self.folder = tempfile.mkdtemp(prefix="taveno-web-")
        self.password_file = os.path.join(self.folder, "password")
        self.write_password(PASSWORD)
        args = ["--module", "127.0.0.1:%d" % ARGS.module_port, "--listen", "0.0.0.0:%d" % ARGS.web_port,
                "--password-file", windows_path(self.password_file) if ARGS.wine else self.password_file] + list(extra)
        env = dict(os.environ)
        for name in ("TAVENO_HOST", "TAVENO_PORT", "TAVENO_PASSWORD"):
            env.pop(name, None)
        self.lines = []
        self.process = subprocess.Popen((["wine"] if ARGS.wine else []) + [ARGS.web] + args, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env)
        threading.Thread(target=self._read, daemon=True).start()
        wait_until(lambda: any("logged in to the module" in l for l in self.lines), 60,
                   "taveno-web logged in (%s)" % self.lines[-3:])

    def _read(self):
        for raw in self.process.stdout:
            self.lines.append(raw.decode("utf-8", "replace").rstrip("\r\n"))

    def write_password(self, password):
        with open(self.password_file, "w", encoding="utf-8") as f:
            f.write(password + "\n")

    def alive(self):
        return self.process.poll() is None

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)
        self.process.stdout.close()


def host():
    return "127.0.0.1:%d" % ARGS.web_port


def origin():
    return "http://" + host()


def request(method, path, body=None, headers=None, source="127.0.0.1"):
    return webclient.request(ARGS.web_port, method, path, body, headers, source)


def log_in(source="127.0.0.1"):
    response, _ = request("POST", "/login", {"password": PASSWORD}, {"Origin": origin()}, source)
    assert response.status == 204, response.status
    return response.getheader("Set-Cookie").split(";")[0]


def raw_answer(data, source="127.0.0.1"):
    """The status line's code of what taveno-web answers these bytes, or
    None when it closes without an answer."""
    with socket.create_connection(("127.0.0.1", ARGS.web_port), timeout=10, source_address=(source, 0)) as s:
        s.sendall(data)
        answer = b""
        try:
            while b"\r\n" not in answer:
                chunk = s.recv(4096)
                if not chunk:
                    break
                answer += chunk
        except ConnectionResetError:
            pass
    return int(answer.split(b" ")[1]) if answer.startswith(b"HTTP/1.") else None


def page_served(source="127.0.0.1"):
    return request("GET", "/", source=source)[0].status == 200


class Browser(webclient.Browser):
    def __init__(self, cookie, source="127.0.0.1"):
        super().__init__(ARGS.web_port, cookie, origin(), source)

    def send(self, message):
        self.send_message(message)


class Attacks(unittest.TestCase):
    """Each test starts the module stand-in and taveno-web it needs."""

    extra = []

    def setUp(self):
        self.module = FakeModule(ARGS.module_port)
        self.web = Web(*self.extra)

    def tearDown(self):
        self.web.stop()
        self.module.close()

    def assertStillServes(self):
        self.assertTrue(self.web.alive(), "taveno-web ended: %s" % self.web.lines[-3:])
        self.assertTrue(page_served())


class Requests(Attacks):
    extra = ["--allow-host", "music.example"]

    def test_no_request_ends_it_and_each_gets_its_answer(self):
        h = ("Host: %s\r\n" % host()).encode()
        cases = [
            ("a byte above 0x7F in the path", b"GET /\xff HTTP/1.1\r\n" + h + b"\r\n", 404),
            ("a query without a path", b"GET ?x HTTP/1.1\r\n" + h + b"\r\n", 404),
            ("a body over 64 KiB", b"POST /login HTTP/1.1\r\n" + h + b"Content-Length: 70000\r\n\r\n", 413),
            ("a header over 8 KiB", b"GET / HTTP/1.1\r\n" + h + b"X-Filler: " + b"x" * 9000 + b"\r\n\r\n", 431),
            ("no HTTP at all", b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 400),
            ("a foreign name", b"GET / HTTP/1.1\r\nHost: rebound.example:%d\r\n\r\n" % ARGS.web_port, 421),
            ("a name given with --allow-host", b"GET / HTTP/1.1\r\nHost: Music.Example:%d\r\n\r\n" % ARGS.web_port, 200),
            ("localhost", b"GET / HTTP/1.1\r\nHost: localhost:%d\r\n\r\n" % ARGS.web_port, 200),
            ("an IPv6 address", b"GET / HTTP/1.1\r\nHost: [::1]:%d\r\n\r\n" % ARGS.web_port, 200),
        ]
        for name, data, status in cases:
            with self.subTest(name):
                self.assertEqual(raw_answer(data), status)
                self.assertStillServes()

    def test_a_foreign_name_says_which_option_admits_it(self):
        response, body = request("POST", "/login", {"password": PASSWORD},
                                 {"Host": "rebound.example:%d" % ARGS.web_port, "Origin": "http://rebound.example:%d"
                                  % ARGS.web_port})
        self.assertEqual(response.status, 421)
        self.assertIn("--allow-host rebound.example", json.loads(body)["error"])
        # Nor does a matching Origin from another site pass.
        response, _ = request("POST", "/login", {"password": PASSWORD}, {"Origin": "http://evil.example"})
        self.assertEqual(response.status, 403)

    def test_ids_come_back_as_sent(self):
        browser = Browser(log_in())
        browser.wait_for(lambda m: m.get("state") == "connected", 10, "connected")
        for id in [9007199254740992, -9007199254740992, "z\u00e4hler", 7]:
            browser.send({"send": "Status", "id": id})
            browser.wait_for(lambda m, id=id: m.get("sent") == id and type(m["sent"]) is type(id), 10,
                             "%r back as sent" % (id,))
        refusals = lambda: [m for m in browser.messages if "error" in m]
        for count, raw in enumerate(['{"send": "Status", "id": 123456789012345678901234567890}',
                                     '{"send": "Status", "id": 1e400}', '{"send": "Status", "id": 2.5}'], 1):
            browser.ws.send(raw)
            wait_until(lambda: len(refusals()) >= count, 10, "a refusal of " + raw)
            self.assertIn("2^53", refusals()[count - 1]["error"])
        browser.close()


class Module(Attacks):
    def test_long_player_texts_never_lock_a_joiner_out(self):
        first = Browser(log_in())
        first.wait_for(lambda m: m.get("state") == "connected", 10, "connected")
        for i in range(20):  # each read before the next, so that this browser keeps up
            self.module.send(frame("List|%02d|" % i + "x" * (60 << 10)))
            first.wait_for(lambda m, i=i: m.get("text", "").startswith("List|%02d|" % i), 10, "text %d" % i)
        self.module.send(frame("Status|Playing|1|Morgenstimmung"))
        first.wait_for(lambda m: m.get("text", "").startswith("Status|"), 10, "the last text")
        joiner = Browser(log_in())
        joiner.wait_for(lambda m: m.get("text", "").startswith("Status|") and m.get("past"), 20,
                        "the newest past text at a joiner")
        self.assertEqual(joiner.messages[0], {"state": "connected", "role": "owner"})
        joiner.send({"send": "Status", "id": 1})
        joiner.wait_for(lambda m: m.get("sent") == 1, 10, "the joiner's command sent")
        first.close()
        joiner.close()

    def test_bytes_that_make_no_message_end_the_connection_not_the_bridge(self):
        connections = self.module.connections
        self.module.send(b"x" * (1 << 20) + b"x" * (100 << 10))
        wait_until(lambda: self.module.connections > connections, 20, "taveno-web connects again")
        self.assertStillServes()

    def test_a_browser_that_does_not_read_is_let_go(self):
        cookie = log_in()
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.connect(("127.0.0.1", ARGS.web_port))
        s.sendall(("GET /ws HTTP/1.1\r\nHost: %s\r\nOrigin: %s\r\nCookie: %s\r\nUpgrade: websocket\r\n"
                   "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"
                   % (host(), origin(), cookie)).encode())
        self.assertIn(b" 101 ", s.recv(4096))
        port = s.getsockname()[1]
        for _ in range(40):  # 2.4 MB, and the browser reads none of it
            self.module.send(frame("List|" + "x" * 60000))
        established = lambda: subprocess.run(
            ["ss", "-Htn", "state", "established", "( sport = :%d and dport = :%d )" % (ARGS.web_port, port)],
            capture_output=True, text=True).stdout.strip()
        wait_until(lambda: not established(), 30, "the dropped browser's connection closed")
        s.close()
        self.assertStillServes()

    def test_commands_of_a_browser_that_logged_out_never_reach_the_player(self):
        cookie = log_in()
        browser = Browser(cookie)
        browser.wait_for(lambda m: m.get("state") == "connected", 10, "connected")
        # The stand-in never answers: after the first, each waits for the gap.
        for i in range(6):
            browser.send({"send": "gone-%d" % i, "id": i})
        browser.wait_for(lambda m: m.get("sent") == 0, 10, "the first sent")
        response, _ = request("POST", "/logout", headers={"Origin": origin(), "Cookie": cookie})
        self.assertEqual(response.status, 204)
        self.assertTrue(browser.closed.wait(10))
        # A marker from another browser goes after whatever was still queued.
        other = Browser(log_in())
        other.send({"send": "marker", "id": "m"})
        wait_until(lambda: "marker" in self.module.texts, 10, "the marker at the player")
        self.assertLessEqual(len([t for t in self.module.texts if t.startswith("gone-")]), 2)
        other.close()

    def test_a_changed_password_ends_every_session(self):
        cookie = log_in()
        browser = Browser(cookie)
        browser.wait_for(lambda m: m.get("state") == "connected", 10, "connected")
        self.web.write_password("neu-8")
        self.assertTrue(browser.closed.wait(10), "the WebSocket stays open")
        self.assertEqual(request("GET", "/session", headers={"Cookie": cookie})[0].status, 401)
        response, _ = request("POST", "/login", {"password": PASSWORD}, {"Origin": origin()})
        self.assertEqual(response.status, 401)


class Sessions(Attacks):
    def test_many_logins_never_end_a_session_with_an_open_websocket(self):
        cookie = log_in()
        browser = Browser(cookie)
        browser.wait_for(lambda m: m.get("state") == "connected", 10, "connected")
        for i in range(300):
            log_in("127.0.%d.%d" % (1 + i // 200, 1 + i % 200))
        self.assertEqual(request("GET", "/session", headers={"Cookie": cookie})[0].status, 204)
        self.assertFalse(browser.closed.is_set())
        browser.close()

    def test_an_idle_websocket_is_pinged(self):
        ws = websocket.create_connection("ws://%s/ws" % host(), timeout=45, header=["Cookie: " + log_in()],
                                         origin=origin())
        end = time.monotonic() + 45
        while time.monotonic() < end:
            opcode, _ = ws.recv_data(control_frame=True)
            if opcode == websocket.ABNF.OPCODE_PING:
                break
        else:
            self.fail("no ping within 45 s")
        ws.close()


class Slots(Attacks):
    def hold(self, count, source, send=b"GET / HTTP/1.1\r\nHo"):
        held = []
        for _ in range(count):
            s = socket.create_connection(("127.0.0.1", ARGS.web_port), timeout=10, source_address=(source, 0))
            try:
                s.sendall(send)
            except OSError:  # refused: closed at once
                pass
            held.append(s)
        return held

    def test_one_address_cannot_hold_every_slot(self):
        held = self.hold(130, "127.0.9.1")
        try:
            started = time.monotonic()
            for _ in range(5):
                self.assertTrue(page_served("127.0.9.2"))
            self.assertLess(time.monotonic() - started, 5)
        finally:
            for s in held:
                s.close()

    def test_the_128_cap_and_idle_connections_giving_way(self):
        # Eight addresses at their 16 each fill the 128 slots with requests
        # under way: a ninth address is closed at once.
        held = []
        try:
            for a in range(8):
                held += self.hold(16, "127.0.8.%d" % (a + 1))
            with socket.create_connection(("127.0.0.1", ARGS.web_port), timeout=10,
                                          source_address=("127.0.8.99", 0)) as s:
                s.sendall(b"GET / HTTP/1.1\r\nHost: %s\r\n\r\n" % host().encode())
                try:
                    self.assertEqual(s.recv(100), b"")
                except ConnectionResetError:
                    pass
        finally:
            for s in held:
                s.close()
        wait_until(lambda: page_served(), 10, "the slots free again")
        # Kept-alive connections that wait for their next request give way.
        idle = []
        try:
            for a in range(8):
                for _ in range(16):
                    c = http.client.HTTPConnection("127.0.0.1", ARGS.web_port, timeout=10,
                                                   source_address=("127.0.7.%d" % (a + 1), 0))
                    c.request("GET", "/")
                    c.getresponse().read()
                    idle.append(c)
            self.assertTrue(page_served("127.0.7.99"))
        finally:
            for c in idle:
                c.close()

    def test_a_head_must_come_within_its_deadline(self):
        with socket.create_connection(("127.0.0.1", ARGS.web_port), timeout=20) as s:
            s.sendall(b"GET / HTTP/1.1\r\n")
            started = time.monotonic()
            try:
                self.assertEqual(s.recv(100), b"")
            except ConnectionResetError:
                pass
            self.assertLess(time.monotonic() - started, 15)


class Throttle(Attacks):
    def test_a_paused_address_stays_paused_under_a_flood_from_300_addresses(self):
        guess = lambda source: request("POST", "/login", {"password": "raten"}, {"Origin": origin()}, source)[0].status
        statuses = [guess("127.0.5.1") for _ in range(4)]
        self.assertEqual(statuses[-1], 429)
        refused = 0
        for i in range(300):
            for _ in range(4):
                refused += guess("127.0.%d.%d" % (10 + i // 200, 1 + i % 200)) == 429
        self.assertEqual(request("POST", "/login", {"password": PASSWORD}, {"Origin": origin()}, "127.0.5.1")[0].status,
                         429, "the flood cleared the pause of an address")
        self.assertGreater(refused, 0)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", required=True)
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("--module-port", type=int, required=True)
    parser.add_argument("--web-port", type=int, required=True)
    ARGS, rest = parser.parse_known_args()
    if ARGS.wine:
        for name in ("DISPLAY", "WINEPREFIX"):
            if not os.environ.get(name):
                sys.exit("%s is not set: run the end-to-end tests through ./run-tests" % name)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
