#!/usr/bin/env python3
"""Latency of a valid client while a hostile one attacks a `zok serve` on loopback: for each
attack a fresh server (ITEMS x 128, FLAT, --threads 2, --max-body 100000), the attack
started in the background, then one valid POST /v1/search timed (at most --wait seconds),
and the server's peak resident memory. Compares builds: run it once per zok binary.

usage: attacks.py ZOK WORKDIR [--items 20000] [--wait 60] [--only NAME]
"""
import argparse
import gzip
import http.client
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "service"))
from hostile_peers import SlowSender, exchange, header_lines, junk_chunks, post_head, resident  # noqa: E402


def attacks(query):
    """name -> a function starting the attack on a port and returning what to close after."""
    bomb = gzip.compress(b"\0" * (96 << 20), 9)

    def streamed(head, body, stream):
        def start(port):
            threading.Thread(target=exchange, args=(port, head, body, stream, 300), daemon=True).start()
            return []
        return start

    def idle(count):
        return lambda port: [socket.create_connection(("127.0.0.1", port), timeout=300) for _ in range(count)]

    def slow(data, count=2):
        return lambda port: [SlowSender(port, data).sock for _ in range(count)]

    return {
        "400 MiB chunked junk": streamed(post_head(None, "Transfer-Encoding: chunked"), b"",
                                         junk_chunks(400 << 20)),
        "2 gzip bombs (96 MiB of zeros each)": lambda port: streamed(
            post_head(len(bomb), "Content-Encoding: gzip"), bomb, None)(port) + streamed(
            post_head(len(bomb), "Content-Encoding: gzip"), bomb, None)(port),
        "2 slow headers (1 B/s)": slow(b"POST /v1/search HTTP/1.1\r\nHost: x\r\n" + b"X: y\r\n" * 100),
        "2 slow bodies (1 B/s)": slow(post_head(len(query)) + query),
        "20 idle connections": idle(20),
        "200 idle connections": idle(200),
        "1,000,000 header lines": streamed(b"POST /v1/search HTTP/1.1\r\nHost: x\r\n", b"",
                                           header_lines(1_000_000)),
        "Content-Length 10^9 at 1 B/s": slow(post_head(10**9) + b"\0" * 100, 1),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zok")
    parser.add_argument("work")
    parser.add_argument("--items", type=int, default=20000)
    parser.add_argument("--wait", type=float, default=60)
    parser.add_argument("--only")
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    at = lambda name: os.path.join(args.work, name)  # noqa: E731
    run = lambda *a: subprocess.run([args.zok, *a], check=True, capture_output=True, timeout=600)  # noqa: E731
    rng = np.random.default_rng(1)
    np.save(at("db.npy"), rng.standard_normal((args.items, 128)).astype(np.float32))
    np.save(at("query.npy"), rng.standard_normal((1, 128)).astype(np.float32))
    run("keygen", at("keys"), "--mode", "flat", "--dims", "128")
    os.makedirs(at("server-keys"))
    shutil.copy(at("keys/EvalKey.bin"), at("server-keys"))
    run("encrypt", "--keys", at("keys"), "--mode", "flat", at("query.npy"), at("query.bin"))
    query = open(at("query.bin"), "rb").read()

    def valid(port):
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=args.wait)
        start = time.monotonic()
        try:
            conn.request("POST", "/v1/search", body=query, headers={"Content-Type": "application/octet-stream"})
            response = conn.getresponse()
            response.read()
            return f"{1000 * (time.monotonic() - start):.0f} ms" + ("" if response.status == 200 else
                                                                   f" (status {response.status})")
        except (OSError, http.client.HTTPException):
            return f"> {args.wait:.0f} s ({1000 * (time.monotonic() - start):.0f} ms, no answer)"
        finally:
            conn.close()

    for name, attack in [("quiet", None), *attacks(query).items()]:
        if args.only and args.only not in name and name != "quiet":
            continue
        server = subprocess.Popen([args.zok, "serve", "--keys", at("server-keys"), "--db", at("db.npy"), "--mode",
                                   "flat", "--listen", "127.0.0.1:0", "--threads", "2", "--max-body", "100000"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        port = int(re.search(r"127\.0\.0\.1:(\d+)", server.stdout.readline()).group(1))
        valid(port)
        held = attack(port) if attack else []
        time.sleep(2)
        took = valid(port)
        peak = resident(server.pid, "VmHWM") / 1e6
        print(f"{name:40s} valid search {took:>12s}   server peak {peak:6.0f} MB", flush=True)
        for sock in held:
            sock.close()
        server.send_signal(signal.SIGKILL)
        server.wait()


if __name__ == "__main__":
    main()
