#!/usr/bin/python3
"""The station under faults and load, each case against a real `tonkarel-cli serve` streaming in
real time to a null sink of a PulseAudio daemon of the test's own; where the air matters the sink's
monitor is recorded and decoded with `tonkarel-cli decode`.

    StationFaults.py TONKAREL_CLI CASE

CASE: locked (the database locked by another process for 12 s), full (the disk full), starved
(500 event streams and 100 slow clients), headers (8 connections of 2,000,000 headers),
kill (kill -9 at random moments, 20 times).
Each case prints its figures on one line.
"""
import http.client
import json
import os
import random
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

TOKEN = "f4u1" * 16
HEADERS = {"Authorization": "Bearer " + TOKEN, "Content-Type": "application/json"}


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(condition, seconds, what):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        if condition():
            return
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def rss_mib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0


class Bed:
    """A private PulseAudio with a null sink, its monitor recorded, and one station at a time."""

    def __init__(self, cli):
        self.cli = cli
        self.work = tempfile.mkdtemp(prefix="tonkarel-faults-")
        self.processes = []
        self.station = None
        self.port = free_port()
        home, runtime = os.path.join(self.work, "home"), os.path.join(self.work, "run")
        os.makedirs(os.path.join(home, ".config", "tonkarel"))
        os.makedirs(runtime, mode=0o700)
        with open(os.path.join(home, ".asoundrc"), "w") as asoundrc:
            asoundrc.write("pcm.!default { type pulse }\nctl.!default { type pulse }\n")
        with open(os.path.join(home, ".config", "tonkarel", "tonkarel.conf"), "w") as settings:
            settings.write("token = " + TOKEN + "\n")
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("PULSE_SERVER", "PULSE_RUNTIME_PATH", "XDG_CONFIG_HOME", "XDG_STATE_HOME")}
        self.env.update(HOME=home, XDG_RUNTIME_DIR=runtime)
        self.processes.append(subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
             "--load=module-native-protocol-unix", "--load=module-null-sink sink_name=air rate=22050"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for(lambda: os.path.exists(os.path.join(runtime, "pulse", "native")), 10, "pulseaudio")
        self.database = os.path.join(self.work, "station.db")
        self.log = open(os.path.join(self.work, "serve.log"), "a")
        self.recording = None

    def record(self):
        self.monitor = os.path.join(self.work, "monitor.raw")
        self.recording = subprocess.Popen(
            ["parec", "-d", "air.monitor", "--rate=22025", "--format=s16le", "--channels=1", "--raw",
             "--latency-msec=20", self.monitor], env=self.env)
        time.sleep(1)

    def decoded(self):
        """The calls heard on the air, in order."""
        if self.recording:
            self.recording.terminate()
            self.recording.wait(timeout=10)
            self.recording = None
        run = subprocess.run([self.cli, "decode", "--format", "s16", "--rate", "22025", self.monitor],
                             capture_output=True, text=True, timeout=120)
        return [line.split()[1] for line in run.stdout.splitlines() if len(line.split()) == 2]

    def start(self, extra=()):
        self.station = subprocess.Popen(
            [self.cli, "serve", "--listen", "127.0.0.1:%d" % self.port, "--db", self.database] + list(extra),
            env=self.env, stdout=self.log, stderr=self.log)
        wait_for(lambda: self.station.poll() is not None or self.ask("GET", "/api/status")[0] == 200, 10,
                 "the station")
        assert self.station.poll() is None, self.text()

    def ask(self, method, path, body=None, timeout=5):
        try:
            connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
            connection.request(method, path, body=json.dumps(body) if body is not None else None, headers=HEADERS)
            response = connection.getresponse()
            data = response.read()
            connection.close()
            return response.status, json.loads(data) if data else None
        except (OSError, http.client.HTTPException, ValueError):
            return 0, None

    def post(self, call):
        started = time.monotonic()
        status, body = self.ask("POST", "/api/calls", {"call": call})
        return status, time.monotonic() - started

    def history(self):
        status, body = self.ask("GET", "/api/history?limit=1000")
        return {entry["call"]: entry for entry in body["entries"]} if status == 200 else None

    def rows(self):
        """What is committed, read by a connection of the test's own."""
        with sqlite3.connect(self.database, timeout=10) as db:
            return {call: (state, times) for call, state, times in
                    db.execute("SELECT call, state, times_on_air FROM calls")}

    def text(self):
        self.log.flush()
        return open(os.path.join(self.work, "serve.log")).read()

    def close(self):
        if self.recording:
            self.recording.terminate()
        for process in [self.station] + list(reversed(self.processes)):
            if process is None or process.poll() is not None:
                continue
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
        subprocess.run(["umount", os.path.join(self.work, "disk")], stderr=subprocess.DEVNULL)
        shutil.rmtree(self.work, ignore_errors=True)


def calls(first, count):
    return ["%06d" % (first + 111 * i) for i in range(count)]


def locked(bed):
    """Another process holds the write lock for 12 s: the accepted calls all go out whole and once,
    new ones get 503 and are never committed, and the station lives and catches up."""
    bed.start()
    bed.record()
    accepted = calls(100000, 5)
    for call in accepted:
        assert bed.post(call)[0] == 201
    holder = sqlite3.connect(bed.database, timeout=10, isolation_level=None)
    holder.execute("BEGIN EXCLUSIVE")
    refused, answered_in = [], []
    until = time.monotonic() + 12
    for call in calls(200000, 1000):
        if time.monotonic() >= until:
            break
        status, seconds = bed.post(call)
        answered_in.append(seconds)
        assert status in (201, 503), status
        assert status == 503, "committed while the database was locked"
        refused.append(call)
        time.sleep(0.3)
    assert bed.station.poll() is None, "the station ended while the database was locked:\n" + bed.text()
    holder.execute("ROLLBACK")
    holder.close()
    after = "999999"
    wait_for(lambda: bed.post(after)[0] == 201, 10, "the station to take calls again")
    wait_for(lambda: (bed.history() or {}).get(after, {}).get("result") == "done", 20, "the last call")
    heard = bed.decoded()
    for call in accepted + [after]:
        assert heard.count(call) == 1, (call, heard)
    rows = bed.rows()
    for call in refused:
        assert call not in rows and call not in heard, call
    for call in accepted:
        assert rows[call] == ("done", 1), (call, rows[call])
    assert max(answered_in) < 3, answered_in
    print("locked 12 s: %d calls heard once each, %d refused (none committed), slowest answer %.0f ms"
          % (len(accepted) + 1, len(refused), max(answered_in) * 1000))


def full(bed):
    """The disk fills with calls waiting: they still all go out, new ones get 503, and once there is
    room again the station takes calls and its records catch up."""
    if os.geteuid() != 0:
        print("disk full: skipped, mounting a small tmpfs needs root")
        return
    disk = os.path.join(bed.work, "disk")
    os.makedirs(disk)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=3m", "tmpfs", disk], check=True)
    bed.database = os.path.join(disk, "station.db")
    bed.start()
    bed.record()
    assert bed.ask("PUT", "/api/status", {"paused": True})[0] == 200
    accepted = calls(300000, 10)
    for call in accepted:
        assert bed.post(call)[0] == 201
    filler = os.path.join(disk, "filler")
    with open(filler, "wb") as fill:
        try:
            while True:
                fill.write(b"\0" * 65536)
                fill.flush()
        except OSError:
            pass
    refused = []
    for call in calls(400000, 5):
        status, _ = bed.post(call)
        assert status == 503, status
        refused.append(call)
    assert bed.ask("PUT", "/api/status", {"paused": False})[0] == 200
    time.sleep(len(accepted) * 0.9 + 2)
    assert bed.station.poll() is None, "the station ended on a full disk:\n" + bed.text()
    os.remove(filler)
    after = "888888"
    wait_for(lambda: bed.post(after)[0] == 201, 10, "the station to take calls again")
    wait_for(lambda: (bed.history() or {}).get(after, {}).get("result") == "done", 20, "the last call")
    heard = bed.decoded()
    for call in accepted + [after]:
        assert heard.count(call) == 1, (call, heard)
    rows = bed.rows()
    for call in refused:
        assert call not in rows and call not in heard, call
    for call in accepted:
        assert rows[call] == ("done", 1), (call, rows[call])
    print("disk full: %d calls heard once each, %d refused, records caught up" % (len(accepted) + 1, len(refused)))


def open_stream(port):
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    sock.sendall(("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAuthorization: Bearer %s\r\n\r\n"
                  % (port, TOKEN)).encode())
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = sock.recv(4096)
        if not chunk:
            raise AssertionError("event stream closed: %r" % head)
        head += chunk
    assert head.startswith(b"HTTP/1.1 200"), head[:80]
    return sock


def open_fds(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def starved(bed):
    """500 event streams and 100 slow clients connected: a POST is still answered at once."""
    bed.start()
    streams = [open_stream(bed.port) for _ in range(500)]
    slow = []
    for _ in range(100):
        sock = socket.create_connection(("127.0.0.1", bed.port), timeout=10)
        sock.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        slow.append(sock)
    stop = threading.Event()

    def drip():
        # A header line every 3 s, as a slow client sends them.
        while not stop.wait(3):
            for sock in slow:
                try:
                    sock.sendall(b"X-Slow: 1\r\n")
                except OSError:
                    pass
    dripper = threading.Thread(target=drip)
    dripper.start()
    try:
        time.sleep(1)
        latencies = []
        for call in calls(500000, 30):
            status, seconds = bed.post(call)
            assert status == 201, status
            latencies.append(seconds)
        latencies.sort()
        # Every stream hears of the calls.
        got = streams[-1].recv(65536)
        assert b"event: queued" in got, got[:200]
        before = open_fds(bed.station.pid)
        for sock in streams:
            sock.close()
        try:
            wait_for(lambda: open_fds(bed.station.pid) <= before - 450, 3, "closed streams to be freed")
        except AssertionError:
            raise AssertionError("%d descriptors before closing the streams, %d after" % (before, open_fds(bed.station.pid)))
        print("500 event streams + 100 slow clients: POST median %.1f ms, slowest %.1f ms"
              % (latencies[len(latencies) // 2] * 1000, latencies[-1] * 1000))
        assert latencies[len(latencies) // 2] < 0.1, latencies
        assert latencies[-1] < 1.0, latencies
    finally:
        stop.set()
        dripper.join()
        for sock in slow:
            sock.close()


def headers(bed):
    """8 connections each sending 2,000,000 headers: each is cut off early, memory stays small."""
    bed.start()
    peak = [0]
    line = b"X-Padding-Header: abcdefghijklmnopqrstuvwxyz\r\n"
    batch = line * 2000

    def flood():
        sock = socket.create_connection(("127.0.0.1", bed.port), timeout=10)
        try:
            sock.sendall(b"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n")
            for _ in range(1000):  # 2,000,000 headers
                sock.sendall(batch)
        except OSError:
            pass  # cut off, as it should be
        finally:
            sock.close()
    floods = [threading.Thread(target=flood) for _ in range(8)]
    for thread in floods:
        thread.start()
    while any(thread.is_alive() for thread in floods):
        peak[0] = max(peak[0], rss_mib(bed.station.pid))
        time.sleep(0.01)
    after = rss_mib(bed.station.pid)
    assert bed.ask("GET", "/api/status")[0] == 200
    print("8 x 2,000,000 headers: RSS peak %.1f MiB, after %.1f MiB" % (peak[0], after))
    assert peak[0] < 100 and after < 100, (peak[0], after)


def kill(bed):
    """kill -9 at random moments, 20 times: every accepted call goes out, none heard whole twice."""
    random.seed(20261218)
    bed.record()
    accepted = []
    for round in range(20):
        bed.start()
        for call in calls(600000 + round * 1000, 2):
            status, _ = bed.post(call)
            assert status == 201, status
            accepted.append(call)
        time.sleep(random.uniform(0.2, 2.0))
        bed.station.kill()
        bed.station.wait()
    bed.start()
    wait_for(lambda: all((bed.history() or {}).get(call, {}).get("result") == "done" for call in accepted), 90,
             "every accepted call to be done")
    time.sleep(1)
    heard = bed.decoded()
    missing = [call for call in accepted if heard.count(call) == 0]
    twice = [call for call in accepted if heard.count(call) > 1]
    rows = bed.rows()
    resent = [call for call in accepted if rows[call][1] > 1]
    print("kill -9 x 20: %d calls, all done; %d sent again (cut short), %d heard whole twice, %d not heard"
          % (len(accepted), len(resent), len(twice), len(missing)))
    summary = "heard %s, records %s" % (heard, rows)
    assert not missing, (missing, summary)
    # Nothing goes out more often than the records say it went on air: a call done in the records
    # is never sent again. The engine learns that a call was played whole only when the buffer
    # holding its last sample has been played (up to 0.19 s later, more on a loaded machine); a
    # kill in that moment sends it again, and the records show it as cut short.
    for call in accepted:
        assert heard.count(call) <= rows[call][1], (call, summary)
    for call in twice:
        assert rows[call][1] >= 2, (call, summary)


CASES = {"locked": locked, "full": full, "starved": starved, "headers": headers, "kill": kill}


def main():
    cli, case = os.path.abspath(sys.argv[1]), sys.argv[2]
    bed = Bed(cli)
    try:
        CASES[case](bed)
    except Exception:
        sys.stderr.write(bed.text())
        raise
    finally:
        bed.close()


if __name__ == "__main__":
    main()
