"""What taveno-web's tests from outside share: bounded waits, Wine's paths,
HTTP requests and a WebSocket client that collects what arrives."""
import http.client
import json
import threading
import time

import websocket  # Debian's python3-websocket


def wait_until(condition, seconds, what):
    end = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("not within %s s: %s" % (seconds, what))
        time.sleep(0.05)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def request(port, method, path, body=None, headers=None, source="127.0.0.1"):
    """The response (read) and its body, for a JSON body or none."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10, source_address=(source, 0))
    connection.request(method, path, body=None if body is None else json.dumps(body), headers=headers or {})
    response = connection.getresponse()
    data = response.read()
    connection.close()
    return response, data


class Browser:
    """A WebSocket client; what arrives is collected on a thread of its own,
    and `closed` is set once the socket has ended."""

    def __init__(self, port, cookie, origin, source="127.0.0.1"):
        self.ws = websocket.create_connection("ws://127.0.0.1:%d/ws" % port, timeout=30, header=["Cookie: " + cookie],
                                              origin=origin, source_address=(source, 0))
        self.messages = []
        self.closed = threading.Event()
        self.arrived = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        try:
            while True:
                message = self.ws.recv()
                if not message:
                    break
                with self.arrived:
                    self.messages.append(json.loads(message))
                    self.arrived.notify_all()
        except Exception:  # closed: the test sees what came before
            pass
        self.closed.set()

    def send_message(self, message):
        self.ws.send(json.dumps(message))

    def wait_for(self, predicate, seconds, what):
        with self.arrived:
            if not self.arrived.wait_for(lambda: any(predicate(m) for m in self.messages), seconds):
                raise AssertionError("not within %s s: %s; got %.300s" % (seconds, what, self.messages[-5:]))
            return next(m for m in self.messages if predicate(m))

    def close(self):
        self.ws.close()
