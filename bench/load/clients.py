#!/usr/bin/env python3
"""Client sides of the load run that wrk cannot play, on loopback only.

  clients.py idle PORT COUNT SECONDS
      Opens COUNT keep-alive connections to 127.0.0.1:PORT, gets one answer on each, then holds
      them idle for SECONDS. Prints "idle: opened N, answered N, still open N".

  clients.py keepalive PORT COUNT SECONDS PATH...
      COUNT connections, each sending requests for the PATHs in turn, one at a time, until
      SECONDS passed or the server went away. Every request ends one way: answered whole;
      refused (no connection could be made: the listener is closed); unanswered (the server
      closed the connection before sending a byte of the answer: a keep-alive race a client
      retries); or cut (part of an answer came, then the connection ended: a request the
      server had taken and dropped). Prints the four counts.

  clients.py downloads PORT PATH COUNT RATE READY_FILE
      Starts COUNT downloads of PATH, each read at RATE bytes per second, and touches
      READY_FILE once every download has its response head. Prints
      "downloads: complete N of COUNT, truncated N, reset N" and exits 1 unless all completed.
"""

import os
import selectors
import socket
import sys
import time

HOST = "127.0.0.1"


def request(path, close=False):
    extra = "Connection: close\r\n" if close else ""
    return f"GET {path} HTTP/1.1\r\nHost: load\r\n{extra}\r\n".encode()


def content_length(head):
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            return int(value.strip())
    return None


def idle(port, count, seconds):
    sel = selectors.DefaultSelector()
    conns = []
    for _ in range(count):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        s.connect_ex((HOST, port))
        conns.append(s)
        # state: bytes to send, bytes received
        sel.register(s, selectors.EVENT_WRITE, [request("/app/pub/js/clock.js"), b""])
    opened = answered = 0
    deadline = time.monotonic() + 60
    pending = count
    while pending and time.monotonic() < deadline:
        for key, events in sel.select(timeout=1):
            s, state = key.fileobj, key.data
            if events & selectors.EVENT_WRITE:
                try:
                    sent = s.send(state[0])
                except (BlockingIOError, InterruptedError):
                    continue
                except OSError:
                    sel.unregister(s)
                    pending -= 1
                    continue
                if sent == len(state[0]):
                    opened += 1
                state[0] = state[0][sent:]
                if not state[0]:
                    sel.modify(s, selectors.EVENT_READ, state)
            elif events & selectors.EVENT_READ:
                try:
                    data = s.recv(65536)
                except (BlockingIOError, InterruptedError):
                    continue
                except OSError:
                    data = b""
                state[1] += data
                head, sep, body = state[1].partition(b"\r\n\r\n")
                length = content_length(head) if sep else None
                if not data or (length is not None and len(body) >= length):
                    if data:
                        answered += 1
                    sel.unregister(s)
                    pending -= 1
    print(f"idle: opened {opened}, answered {answered}", flush=True)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        time.sleep(0.5)
    still_open = 0
    for s in conns:
        try:
            # A closed peer reads as end of stream; an open idle one has nothing to read.
            data = s.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT)
            if data:
                still_open += 1
        except BlockingIOError:
            still_open += 1
        except OSError:
            pass
    print(f"idle: still open {still_open} after {seconds} s", flush=True)
    for s in conns:
        s.close()


def read_response(s):
    """Reads one whole response; returns (bytes received, complete)."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = s.recv(65536)
        if not chunk:
            return len(data), False
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = content_length(head)
    if length is None:
        return len(data), False
    received = len(body)
    while received < length:
        chunk = s.recv(min(1 << 20, length - received))
        if not chunk:
            return len(data) + received, False
        received += len(chunk)
    return len(data) + received, True


def keepalive(port, count, seconds, paths):
    import threading

    counts = {"answered": 0, "refused": 0, "unanswered": 0, "cut": 0}
    lock = threading.Lock()
    end = time.monotonic() + seconds

    def add(kind):
        with lock:
            counts[kind] += 1

    def run(offset):
        s = None
        i = offset
        while time.monotonic() < end:
            if s is None:
                try:
                    s = socket.create_connection((HOST, port), timeout=10)
                except OSError:
                    add("refused")
                    return
            try:
                s.sendall(request(paths[i % len(paths)]))
                got, complete = read_response(s)
            except OSError:
                got, complete = 0, False
            i += 1
            if complete:
                add("answered")
                continue
            add("cut" if got else "unanswered")
            s.close()
            s = None
        if s is not None:
            s.close()

    threads = [threading.Thread(target=run, args=(k,)) for k in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print("keepalive: answered {answered}, refused {refused}, unanswered {unanswered}, "
          "cut {cut}".format(**counts), flush=True)
    return 0 if counts["cut"] == 0 else 1


def downloads(port, path, count, rate, ready_file):
    socks = []
    for _ in range(count):
        s = socket.create_connection((HOST, port))
        s.sendall(request(path, close=True))
        socks.append(s)
    heads = [b""] * count
    bodies = [0] * count
    lengths = [None] * count
    done = [False] * count
    truncated = reset = 0
    # Read each head first so that every download is known to be in flight.
    for i, s in enumerate(socks):
        while b"\r\n\r\n" not in heads[i]:
            chunk = s.recv(4096)
            if not chunk:
                break
            heads[i] += chunk
        head, _, body = heads[i].partition(b"\r\n\r\n")
        lengths[i] = content_length(head)
        bodies[i] = len(body)
    with open(ready_file, "w"):
        pass
    step = 0.05
    per_step = max(1, int(rate * step))
    for s in socks:
        s.setblocking(False)
    start = time.monotonic()
    finished_at = [None] * count
    while not all(done):
        tick = time.monotonic()
        for i, s in enumerate(socks):
            budget = per_step
            while not done[i] and budget > 0:
                try:
                    chunk = s.recv(min(budget, 1 << 20))
                except (BlockingIOError, InterruptedError):
                    break
                except ConnectionResetError:
                    reset += 1
                    done[i] = True
                    break
                except OSError:
                    truncated += 1
                    done[i] = True
                    break
                if not chunk:
                    if lengths[i] is None or bodies[i] < lengths[i]:
                        truncated += 1
                    done[i] = True
                    break
                budget -= len(chunk)
                bodies[i] += len(chunk)
                if lengths[i] is not None and bodies[i] >= lengths[i]:
                    done[i] = True
            if done[i] and finished_at[i] is None:
                finished_at[i] = time.monotonic() - start
        time.sleep(max(0.0, step - (time.monotonic() - tick)))
    complete = sum(1 for i in range(count) if lengths[i] is not None and bodies[i] == lengths[i])
    slowest = max(t for t in finished_at if t is not None)
    print(f"downloads: complete {complete} of {count}, truncated {truncated}, reset {reset}, "
          f"last one ended {slowest:.1f} s after the heads", flush=True)
    return 0 if complete == count else 1


def main(argv):
    if len(argv) >= 5 and argv[1] == "idle":
        idle(int(argv[2]), int(argv[3]), float(argv[4]))
        return 0
    if len(argv) >= 6 and argv[1] == "keepalive":
        return keepalive(int(argv[2]), int(argv[3]), float(argv[4]), argv[5:])
    if len(argv) >= 7 and argv[1] == "downloads":
        return downloads(int(argv[2]), argv[3], int(argv[4]), int(argv[5]), argv[6])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
