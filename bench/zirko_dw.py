#!/usr/bin/env python3
"""zirko beside Dire Wolf's own link layer on the shared Dire Wolf pair (1200 Bd, PACLEN 256).

    bench/zirko_dw.py BUILD_DIR [--size 16384] [--loss 0,0.05,0.1] [--v20] [--zirko-init "O 7"]
                      [--cases b-zirko,b-dw,zirko-b,dw-b] [--connects N] [--keep DIR]

For each loss rate (single frames of A's key-ups lost with the relay's `fade`, as a real
channel loses them) and each case it measures the connect time and the throughput of SIZE
bytes sent by the called (or calling) station, every byte compared:

  B calls, zirko sends        Dire Wolf B (its defaults) calls zirko on A's KISS port
  B calls, Dire Wolf sends    the same call to Dire Wolf A's own link layer (A's AGW port)
  zirko calls, zirko sends    zirko calls B and sends
  Dire Wolf calls and sends   A's own link layer calls B and sends

--zirko-init takes host commands for zirko, separated by ";" (e.g. "O 7;@X 1;P 63"). --connects N
times N connects (and disconnects) of each case instead, without loss or data: median, min, max.
The pair's own settings pass through the environment (DW_SEED=n: the relay's loss seed;
ZIRKO_DW_PORTS=a,b,c: other ports, to run several pairs side by side). --keep DIR copies the pair's relay.log, a.log and b.log to DIR for the timings of each
frame. B calls zirko with SABME unless --v20 (then zirko's callsign is in B's V20 list: SABM). The
pair runs on TCP ports 18190 to 18193, its own temporary directory, and is stopped at the end.
"""
import argparse
import math
import os
import random
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
SHARED = os.path.join(HERE, "..", "..", "shared", "direwolf")
if not os.path.isdir(SHARED):
    SHARED = os.path.join(HERE, "..", "shared", "direwolf")
sys.path.insert(0, SHARED)
import agw  # noqa: E402
import harness  # noqa: E402

A_KISS, B_AGW, A_AGW = [int(p) for p in os.environ.get("ZIRKO_DW_PORTS", "18190,18191,18192").split(",")]
DRIVER, PEER, DW_A = "N0DRV", "N0PEER", "N0DWA"


class Host:
    """zirko's pty host interface in host mode."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        self.buf = b""
        os.write(self.fd, b"\x1bJHOST1\r")
        self._until(lambda: b"JHOST1\r\n" in self.buf, 10)
        self.buf = b""

    def _fill(self, timeout):
        r, _, _ = select.select([self.fd], [], [], timeout)
        if r:
            self.buf += os.read(self.fd, 4096)

    def _until(self, cond, timeout):
        end = time.monotonic() + timeout
        while not cond():
            if time.monotonic() > end:
                raise TimeoutError("no answer from zirko")
            self._fill(0.05)

    def _take(self, n):
        self._until(lambda: len(self.buf) >= n, 20)
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def frame(self, channel, code, data):
        os.write(self.fd, bytes([channel, code, len(data) - 1]) + data)
        ch, rc = self._take(2)
        if rc == 0:
            return rc, b""
        if rc in (6, 7):
            n = self._take(1)[0] + 1
            return rc, self._take(n)
        self._until(lambda: b"\0" in self.buf, 20)
        text, self.buf = self.buf.split(b"\0", 1)
        return rc, text

    def command(self, channel, line):
        return self.frame(channel, 1, line.encode())

    def status(self, channel):
        rc, text = self.command(channel, "L")
        return [int(x) for x in text.split()]

    def close(self):
        os.close(self.fd)


class Zirko:
    def __init__(self, build, work, init):
        self.binary = os.path.abspath(os.path.join(build, "zirko"))
        self.env = dict(os.environ, ZIRKO_RUNTIME_DIR=os.path.join(work, "rt"),
                        ZIRKO_COM1="tcp:127.0.0.1:%d" % A_KISS)
        for k in ("ZIRKO_FOREGROUND", "ZIRKO_PTY", "ZIRKO_COM1_CRC"):
            self.env.pop(k, None)
        subprocess.run([self.binary, "-N", "-PKISS1"], env=self.env, check=True,
                       stdin=subprocess.DEVNULL, cwd=work)
        log = os.path.join(work, "rt", "zirko.log")
        end = time.monotonic() + 10
        while ") connected" not in (open(log).read() if os.path.exists(log) else ""):
            if time.monotonic() > end:
                raise RuntimeError("zirko did not reach A's KISS port")
            time.sleep(0.05)
        time.sleep(1.2)  # Dire Wolf serves a new client once a second
        self.host = Host(os.path.join(work, "rt", "tnc"))
        for line in ["I " + DRIVER] + init:
            self.host.command(0, line)

    def stop(self):
        self.host.close()
        subprocess.run([self.binary, "-N", "-U"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL)


def wait_agw(client, kind, timeout):
    f = client.wait(lambda f: f.kind == kind, timeout)
    if f is None:
        raise TimeoutError("no AGW '%s'" % kind)
    return f


def agw_send(client, own, remote, data):
    # Dire Wolf's AGW port refuses (and drops the client for) data much longer than this.
    for i in range(0, len(data), 1024):
        client.send_data(own, remote, data[i:i + 1024])


def agw_receive(client, own, size, deadline):
    got = b""
    while len(got) < size and time.monotonic() < deadline:
        f = client.recv(0.2)
        if f is not None and f.kind == "D":
            got += f.data
    return got


def zirko_wait_text(z, prefix, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        rc, text = z.host.command(1, "G")
        if rc == 3 and text.decode().startswith(prefix):
            return
        if rc == 0:
            time.sleep(0.02)
    raise TimeoutError("zirko never said " + prefix)


def zirko_send(z, data, receiver, deadline):
    sent, got = 0, b""
    while len(got) < len(data) and time.monotonic() < deadline:
        if sent < len(data):
            st = z.host.status(1)
            if st[5] >= 4 and st[2] + st[3] < 40:  # more than any window: the link sets the pace
                rc, _ = z.host.frame(1, 0, data[sent:sent + 256])
                if rc == 0:
                    sent += 256
        f = receiver.recv(0.05)
        if f is not None and f.kind == "D":
            got += f.data
        while True:
            rc, _ = z.host.command(1, "G")
            if rc == 0:
                break
    return got


class Case:
    """One way of setting up a link and sending over it: who calls whom, and who sends to B."""

    def __init__(self, name, call, caller_up, called_up, send, hang_up):
        self.name, self.call, self.caller_up, self.called_up = name, call, caller_up, called_up
        self.send, self.hang_up = send, hang_up

    def connect(self):
        t0 = time.monotonic()
        self.call()
        self.caller_up()
        seconds = time.monotonic() - t0
        self.called_up()
        return seconds

    def disconnect(self, b):
        self.hang_up()
        wait_agw(b, "d", 120)


def cases_on(zirko, a, b):
    def zirko_up(timeout):
        return lambda: zirko_wait_text(zirko, "(1) CONNECTED to", timeout)

    def agw_up(client, timeout):
        return lambda: wait_agw(client, "C", timeout)

    def zirko_sends(data, deadline):
        return zirko_send(zirko, data, b, deadline)

    def dw_sends(data, deadline):
        agw_send(a, DW_A, PEER, data)
        return agw_receive(b, PEER, len(data), deadline)

    return {
        "b-zirko": Case("B calls, zirko sends", lambda: b.connect(PEER, DRIVER), agw_up(b, 60),
                        zirko_up(10), zirko_sends, lambda: zirko.host.command(1, "D")),
        "b-dw": Case("B calls, Dire Wolf sends", lambda: b.connect(PEER, DW_A), agw_up(b, 60),
                     agw_up(a, 10), dw_sends, lambda: a.disconnect(DW_A, PEER)),
        "zirko-b": Case("zirko calls, zirko sends", lambda: zirko.host.command(1, "C " + PEER),
                        zirko_up(120), agw_up(b, 10), zirko_sends,
                        lambda: zirko.host.command(1, "D")),
        "dw-b": Case("Dire Wolf calls and sends", lambda: a.connect(DW_A, PEER), agw_up(a, 120),
                     agw_up(b, 10), dw_sends, lambda: a.disconnect(DW_A, PEER)),
    }


def transfer(case, b, lossrate, data):
    connect = case.connect()
    t1 = time.monotonic()
    got = case.send(data, t1 + 1200)
    seconds = time.monotonic() - t1
    case.disconnect(b)
    rate = len(data) / seconds if seconds else 0
    print("%-28s loss %4.0f %%  connect %5.1f s  %6.0f B/s  %s" %
          (case.name, lossrate * 100, connect, rate, "ok" if got == data else "DATA DIFFERS"),
          flush=True)


def connects(case, b, tries):
    times = []
    for _ in range(tries):
        times.append(case.connect())
        case.disconnect(b)
        time.sleep(2)
    times.sort()
    print("%-28s %d connects  median %4.2f s  min %4.2f s  max %4.2f s" %
          (case.name, tries, times[len(times) // 2], times[0], times[-1]), flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--size", type=int, default=16384)
    ap.add_argument("--loss", default="0,0.05,0.1")
    ap.add_argument("--v20", action="store_true")
    ap.add_argument("--zirko-init", default="O 7")
    ap.add_argument("--cases", default="b-zirko,b-dw,zirko-b,dw-b")
    ap.add_argument("--connects", type=int, default=0,
                    help="only time this many connects of each case (no loss, no data)")
    ap.add_argument("--keep", help="copy the pair's logs (relay.log, a.log, b.log) here")
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="zirko-dw-bench-")
    pair = os.path.join(work, "pair")
    env = dict(os.environ, DW_A_KISSPORT=str(A_KISS), DW_B_AGWPORT=str(B_AGW),
               DW_A_AGWPORT=str(A_AGW))
    if not args.v20:
        env["DW_V20"] = "none"
    zirko = None
    try:
        subprocess.run([os.path.join(SHARED, "start_pair.sh"), pair], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        penv = harness.pair_env(["", pair])
        b = agw.AgwClient(B_AGW)
        a = agw.AgwClient(A_AGW)
        time.sleep(1.2)
        assert b.register(PEER) and a.register(DW_A)
        zirko = Zirko(args.build, work, [l for l in args.zirko_init.split(";") if l])
        cases = cases_on(zirko, a, b)
        if args.connects:
            for key in args.cases.split(","):
                connects(cases[key], b, args.connects)
            return
        rnd = random.Random(7)
        for p in [float(x) for x in args.loss.split(",")]:
            harness.relay(penv, "reset")
            if p > 0:
                harness.relay(penv, "fade a2b %.4f" % (-math.log(1 - p) / 1.9))
            data = bytes(rnd.getrandbits(8) for _ in range(args.size))
            for key in args.cases.split(","):
                transfer(cases[key], b, p, data)
                time.sleep(3)
    finally:
        if zirko is not None:
            zirko.stop()
        subprocess.run([os.path.join(SHARED, "stop_pair.sh"), pair], stdout=subprocess.DEVNULL)
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            for name in ("relay.log", "a.log", "b.log"):
                if os.path.exists(os.path.join(pair, name)):
                    shutil.copy(os.path.join(pair, name), args.keep)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
