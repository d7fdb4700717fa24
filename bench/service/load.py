#!/usr/bin/env python3
"""Load on a running `zok serve`: CLIENTS threads each POST the same encrypted query
QUERIES times over its own keep-alive connection. The evaluator is deterministic, so every
answer must equal the first one byte for byte; lost (no answer, an error status) and wrong
answers are counted. Prints requests per second and latency percentiles.

usage: load.py URL QUERY_FILE [--clients 8] [--queries 20] [--timeout 120]
(QUERY_FILE: a query record or list, e.g. made by `zok encrypt`.)
The same load with wrk: ZOK_QUERY=QUERY_FILE wrk -t2 -c4 -d30s -s bench/service/post.lua URL/v1/search
"""
import argparse
import http.client
import sys
import threading
import time
import urllib.parse


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("url")
    parser.add_argument("query_file")
    parser.add_argument("--clients", type=int, default=8)
    parser.add_argument("--queries", type=int, default=20)
    parser.add_argument("--timeout", type=float, default=120)
    args = parser.parse_args()
    address = urllib.parse.urlsplit(args.url)
    body = open(args.query_file, "rb").read()

    def connect():
        return http.client.HTTPConnection(address.hostname, address.port, timeout=args.timeout)

    def post(conn):
        conn.request("POST", "/v1/search", body=body, headers={"Content-Type": "application/octet-stream"})
        response = conn.getresponse()
        return response.status, response.read()

    status, reference = post(connect())
    if status != 200:
        sys.exit(f"the first request got {status}: {reference[:200]!r}")

    latencies, lost, wrong = [], [0], [0]
    lock = threading.Lock()

    def client():
        conn = connect()
        for _ in range(args.queries):
            start = time.perf_counter()
            try:
                status, answer = post(conn)
            except (OSError, http.client.HTTPException):
                status, answer = None, b""
                conn = connect()
            took = time.perf_counter() - start
            with lock:
                if status != 200:
                    lost[0] += 1
                elif answer != reference:
                    wrong[0] += 1
                else:
                    latencies.append(took)

    threads = [threading.Thread(target=client) for _ in range(args.clients)]
    start = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    elapsed = time.perf_counter() - start
    latencies.sort()
    total = args.clients * args.queries

    def percentile(p):
        return 1000 * latencies[min(len(latencies) - 1, int(p * len(latencies)))] if latencies else float("nan")

    print(f"{args.clients} clients x {args.queries} queries = {total} requests in {elapsed:.2f} s: "
          f"{total / elapsed:.2f} per second; {len(latencies)} right, {lost[0]} lost, {wrong[0]} wrong; "
          f"latency p50 {percentile(0.5):.1f} ms, p99 {percentile(0.99):.1f} ms")
    sys.exit(0 if len(latencies) == total else 1)


if __name__ == "__main__":
    main()
