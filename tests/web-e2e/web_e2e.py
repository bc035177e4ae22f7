#!/usr/bin/python3
"""taveno-web end to end at the protocol level: the demo player under Wine
starts Taveno.exe, taveno-web logs in to it, and HTTP and WebSocket clients
stand in for the browsers. Run by ctest inside ./run-tests' Wine world:

    web_e2e.py --web PATH [--wine|--tray] --win32-dir DIR --module-port N --web-port N

--wine runs PATH (taveno-web.exe) under Wine; --tray runs PATH as
taveno-tray.exe (the same bridge in the notification area, under Wine, the
password in TAVENO_PASSWORD).
Every wait has a deadline; nothing sleeps for a fixed time alone.
"""
import argparse
import json
import os
import select
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import websocket  # Debian's python3-websocket

import webclient
from webclient import wait_until, windows_path

PASSWORD = "sofa-\u00c47"  # not ASCII: the login goes through Windows-1252 on both sides
ARGS = None


class Watched:
    """A process whose output lines are collected on a thread of its own."""

    def __init__(self, args, **kwargs):
        self.lines = []
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL, **kwargs)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.process.stdout:
            self.lines.append(raw.decode("utf-8", "replace").rstrip("\r\n"))

    def wait_for_line(self, text, seconds, start=0):
        return wait_until(lambda: next((l for l in self.lines[start:] if text in l), None), seconds,
                          "%r in the output of %s (%s)" % (text, self.process.args[0], " / ".join(self.lines[-5:])))


def wine(*args):
    subprocess.run(["wine"] + list(args), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)


class Player:
    """The demo player, which starts Taveno.exe /Mod beside it."""

    def __init__(self):
        module_dir = os.environ["TAVENO_MODULE_DIR"]
        with open(os.path.join(module_dir, "Taveno.ini"), "wb") as ini:
            ini.write(("[Settings]\r\nPort=%d\r\nPassword=%s\r\nDebugMode=0\r\n"
                       % (ARGS.module_port, PASSWORD)).encode("cp1252"))
        if os.path.exists(os.path.join(module_dir, "Module.ini")):
            os.remove(os.path.join(module_dir, "Module.ini"))
        self.watched = Watched(["wine", os.path.join(ARGS.win32_dir, "taveno-demo-host.exe"),
                                "--track-seconds", "3600"])
        self.watched.wait_for_line("|Register", 30)

    def close(self):
        if self.watched.process.poll() is None:
            wine("taskkill", "/im", "taveno-demo-host.exe")
            try:
                self.watched.process.wait(15)
            except subprocess.TimeoutExpired:
                self.watched.process.kill()


class Web:
    """taveno-web towards the module, for browsers on 127.0.0.1."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="taveno-web-")
        self.password_file = os.path.join(self.folder, "password")
        with open(self.password_file, "w", encoding="utf-8") as f:
            f.write(PASSWORD + "\n")
        args = ["--module", "127.0.0.1:%d" % ARGS.module_port, "--listen", "127.0.0.1:%d" % ARGS.web_port]
        env = dict(os.environ)
        for name in ("TAVENO_HOST", "TAVENO_PORT", "TAVENO_PASSWORD"):
            env.pop(name, None)
        if ARGS.tray:
            # It prints nothing: it is logged in once a browser hears so.
            env["TAVENO_PASSWORD"] = PASSWORD
            self.watched = Watched(["wine", ARGS.web] + args, env=env)
            wait_until(self._connected, 60, "taveno-tray logged in to the module")
            return
        args += ["--password-file", windows_path(self.password_file) if ARGS.wine else self.password_file]
        self.watched = Watched((["wine"] if ARGS.wine else []) + [ARGS.web] + args, env=env)
        self.watched.wait_for_line("logged in to the module", 60)

    @staticmethod
    def _connected():
        try:
            browser = Browser(log_in())
        except Exception:  # not listening yet
            return False
        try:
            browser.wait_for(lambda m: m.get("state") == "connected", 5, "connected")
            return True
        except AssertionError:
            return False
        finally:
            browser.close()

    def stop(self):
        """The exit code after SIGTERM; Wine's loader has no signal handler
        to hand it to the Windows program, so that one is only ended."""
        process = self.watched.process
        if ARGS.tray and process.poll() is None:
            wine("taskkill", "/im", "taveno-tray.exe")  # Quit, as its menu does
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(15)
            except subprocess.TimeoutExpired:
                process.kill()
        return process.returncode


def request(method, path, body=None, headers=None):
    return webclient.request(ARGS.web_port, method, path, body, headers)


def origin():
    return "http://127.0.0.1:%d" % ARGS.web_port


def log_in():
    """A fresh session's cookie ("taveno_session=...")."""
    response, _ = request("POST", "/login", {"password": PASSWORD}, {"Origin": origin()})
    assert response.status == 204, response.status
    return response.getheader("Set-Cookie").split(";")[0]


class Browser(webclient.Browser):
    def __init__(self, cookie):
        super().__init__(ARGS.web_port, cookie, origin())

    def send(self, text, id=None):
        message = {"send": text}
        if id is not None:
            message["id"] = id
        self.send_message(message)


def server_frames(data):
    """The opcodes of the whole unmasked frames at the start of data, and the rest."""
    opcodes = []
    while len(data) >= 2:
        code = data[1] & 0x7F
        header = 2 + {126: 2, 127: 8}.get(code, 0)
        if len(data) < header:
            break
        length = int.from_bytes(data[2:header], "big") if code >= 126 else code
        if len(data) < header + length:
            break
        opcodes.append(data[0] & 0x0F)
        data = data[header + length:]
    return opcodes, data


class Remote(unittest.TestCase):
    """Each test starts the player (with the module) and taveno-web. What the
    browser tests cover through the page (foreign origins, many browsers at
    once, the module ending and coming back) is not repeated here."""

    def setUp(self):
        self.player = Player()
        self.web = Web()

    def tearDown(self):
        code = self.web.stop()
        self.player.close()
        if not ARGS.wine:
            self.assertEqual(code, 0, "taveno-web ended with %s after SIGTERM: %s" % (code, self.web.watched.lines[-5:]))

    def test_login_sets_an_http_only_cookie_and_the_socket_relays(self):
        response, body = request("POST", "/login", {"password": "falsch"}, {"Origin": origin()})
        self.assertEqual(response.status, 401)
        self.assertIn("error", json.loads(body))
        response, _ = request("POST", "/login", {"password": PASSWORD}, {"Origin": origin()})
        self.assertEqual(response.status, 204)
        cookie = response.getheader("Set-Cookie")
        self.assertRegex(cookie, r"^taveno_session=[0-9a-f]{64}; Path=/; HttpOnly; SameSite=Strict$")
        self.assertEqual(response.getheader("Content-Security-Policy"), "default-src 'self'")

        browser = Browser(cookie.split(";")[0])
        self.assertEqual(browser.wait_for(lambda m: True, 10, "a first message"), {"state": "connected", "role": "owner"})
        browser.send("Status", id=1)
        browser.wait_for(lambda m: m == {"sent": 1}, 10, "the command sent")
        status = browser.wait_for(lambda m: m.get("text", "").startswith("Status|"), 10, "the player's status")
        self.assertEqual(status["text"], "Status|Playing|1|Morgenstimmung")
        browser.send("Next", id=2)
        browser.wait_for(lambda m: m.get("text") == "Status|Playing|2|F\u00fcr Elise", 10, "the next title")
        browser.send("Play \u2603", id=3)
        refusal = browser.wait_for(lambda m: m.get("id") == 3, 10, "the refusal of a snowman")
        self.assertIn("U+2603", refusal["error"])
        browser.close()

        # A phone that opens the page later sees what plays now.
        late = Browser(log_in())
        late.wait_for(lambda m: m == {"text": "Status|Playing|2|F\u00fcr Elise", "past": True}, 10, "the past")
        self.assertEqual(late.messages[0], {"state": "connected", "role": "owner"})
        late.close()

    def test_wrong_passwords_pause_the_address(self):
        statuses = []
        for _ in range(4):
            response, body = request("POST", "/login", {"password": "raten"}, {"Origin": origin()})
            statuses.append(response.status)
        self.assertEqual(statuses, [401, 401, 401, 429])
        self.assertEqual(json.loads(body)["retry_after"], 1)
        self.assertEqual(response.getheader("Retry-After"), "1")
        # After the pause the right one goes in, and the address is forgiven.
        wait_until(lambda: request("POST", "/login", {"password": PASSWORD}, {"Origin": origin()})[0].status == 204,
                   5, "a login after the pause")

    def test_a_silent_browser_is_pinged_then_closed(self):
        if ARGS.wine:
            self.skipTest("a minute long, and the same code in both builds")
        answering = Browser(log_in())  # its reader answers every ping
        silent = websocket.create_connection("ws://127.0.0.1:%d/ws" % ARGS.web_port, timeout=30,
                                             header=["Cookie: " + log_in()], origin=origin())
        silent.sock.settimeout(None)
        opcodes, buffer, start = [], b"", time.monotonic()
        while time.monotonic() - start < 90:  # 30 s to the ping, 30 s more to the end
            readable = select.select([silent.sock], [], [], max(0, 90 - (time.monotonic() - start)))[0]
            try:
                chunk = silent.sock.recv(65536) if readable else b""
            except ConnectionResetError:  # closed without lingering
                chunk = b""
            if not chunk:
                break
            got, buffer = server_frames(buffer + chunk)
            opcodes += got
        self.assertIn(0x9, opcodes, "no ping before the end")
        self.assertLess(time.monotonic() - start, 90, "the silent browser was not closed")
        silent.close()
        answering.send("Status", id="still")
        answering.wait_for(lambda m: m == {"sent": "still"}, 10, "the answering browser still open")
        answering.close()


    def test_guests_come_with_the_invite_and_go_when_it_is_renewed(self):
        owner = log_in()
        response, body = request("POST", "/invite", None, {"Origin": origin(), "Cookie": owner})
        self.assertEqual(response.status, 200)
        invite = json.loads(body)
        self.assertRegex(invite["token"], r"^[0-9a-f]{32}$")
        self.assertEqual(invite["link"], "http://127.0.0.1:%d/#invite=%s" % (ARGS.web_port, invite["token"]))

        # Wrong invites pause the address as wrong passwords do.
        statuses = [request("POST", "/guest", {"invite": token}, {"Origin": origin()})[0].status
                    for token in ("0" * 32, "1" * 32, "", invite["token"])]
        self.assertEqual(statuses, [401, 401, 401, 429])
        response = wait_until(lambda: (lambda r: r if r.status == 204 else None)(
            request("POST", "/guest", {"invite": invite["token"]}, {"Origin": origin()})[0]), 5, "a guest's login")
        self.assertRegex(response.getheader("Set-Cookie"),
                         r"^taveno_session=[0-9a-f]{64}; Path=/; HttpOnly; SameSite=Strict$")
        guest_cookie = response.getheader("Set-Cookie").split(";")[0]
        response, _ = request("POST", "/invite", None, {"Origin": origin(), "Cookie": guest_cookie})
        self.assertEqual(response.status, 403)

        guest = Browser(guest_cookie)
        self.assertEqual(guest.wait_for(lambda m: True, 10, "a first message"), {"state": "connected", "role": "guest"})
        guest.send("Volume=10", id="loud")
        refusal = guest.wait_for(lambda m: m.get("id") == "loud", 10, "the refusal of the volume")
        self.assertEqual(refusal, {"error": "guests may not send this", "id": "loud"})
        guest.send("Next", id="next")
        guest.wait_for(lambda m: m == {"sent": "next"}, 10, "the guest's Next sent")
        played = lambda: [l.split("|", 1)[1] for l in self.player.watched.lines
                          if l.startswith("from Taveno: ") and "|" in l]
        wait_until(lambda: "Next" in played(), 10, "the guest's Next at the player")
        self.assertEqual([c for c in played() if c.startswith("Volume")], [])

        # One session holds 32 waiting at most.
        for n in range(60):
            guest.send("Play=%d" % (1001 + n), id=n)
        guest.wait_for(lambda m: m == {"sent": 59} or m.get("id") == 59, 20, "the last of the flood")
        bounded = [m for m in guest.messages if "error" in m and isinstance(m.get("id"), int)]
        self.assertTrue(bounded and all("32 commands waiting" in m["error"] for m in bounded), bounded[:3])

        response, body = request("POST", "/invite/renew", None, {"Origin": origin(), "Cookie": owner})
        self.assertEqual(response.status, 200)
        self.assertNotEqual(json.loads(body)["token"], invite["token"])
        with guest.arrived:
            self.assertTrue(guest.closed.wait(10), "the guest's WebSocket closed")
        self.assertEqual(request("GET", "/session", None, {"Cookie": guest_cookie})[0].status, 401)
        self.assertEqual(request("GET", "/session", None, {"Cookie": owner})[0].status, 204)
        self.assertEqual(request("POST", "/guest", {"invite": invite["token"]}, {"Origin": origin()})[0].status, 401)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", required=True)
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("--win32-dir", required=True)
    parser.add_argument("--module-port", type=int, required=True)
    parser.add_argument("--web-port", type=int, required=True)
    parser.add_argument("--tray", action="store_true")
    ARGS, rest = parser.parse_known_args()
    ARGS.wine = ARGS.wine or ARGS.tray
    for name in ("DISPLAY", "WINEPREFIX", "TAVENO_MODULE_DIR"):
        if not os.environ.get(name):
            sys.exit("%s is not set: run the end-to-end tests through ./run-tests" % name)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
