"""What the Python benchmarks share: bounded waits, percentiles, the module's
frames, programs whose output is collected, a framed client, and the
wineserver of the prefix in use."""
import os
import socket
import struct
import subprocess
import threading
import time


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
    """One frame of the module's protocol: byte 2, the length, the text, byte 3."""
    data = text.encode("cp1252")
    return b"\x02" + struct.pack(">H", len(data)) + data + b"\x03"


class Lines:
    """A program whose output lines are collected as they come."""

    def __init__(self, args, stdin=subprocess.DEVNULL):
        self.lines = []
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=stdin)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            self.lines.append(raw.decode("utf-8", "replace").rstrip("\r\n"))

    def wait_for(self, text, seconds, start=0):
        wait_until(lambda: any(text in l for l in self.lines[start:]), seconds, text)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(10)


class Framed:
    """A framed client, logged in with password; a refused connection is
    tried again for retry_for seconds."""

    def __init__(self, port, password, retry_for=5.0):
        end = time.monotonic() + retry_for
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
                break
            except ConnectionRefusedError:
                if time.monotonic() > end:
                    raise
                time.sleep(0.05)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""
        self.sock.sendall(frame("Password=" + password))
        if self.read() != "PasswordOK":
            raise SystemExit("BENCH: the module refused the framed client")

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
        """The time from text's send until an answer that starts so."""
        start = time.perf_counter()
        self.sock.sendall(frame(text))
        while not self.read().startswith(answer_starts):
            pass
        return time.perf_counter() - start

    def close(self):
        self.sock.close()


def wineserver_pid():
    """The wineserver of WINEPREFIX: the one whose folder is named after the
    prefix's device and inode."""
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
