#!/usr/bin/env python3
"""Load generator of bench/soak.sh: mixed well-formed and hostile traffic
against one server on 127.0.0.1, while the server's open descriptors and
resident memory are sampled from /proc.

    soakload.py --port PORT --pid PID --fixtures FILE [--duration S]
                [--connections N] [--settle S] [--seed N]

FILE is a JSON object written by soak.sh: the segment target, its size and
SHA-256, the playlist target and text, the number of movies, the browse
folder and its entry count.

Every worker loops until the duration is over, each round opening one
connection of a kind drawn at random:

  well-formed (checked; any mismatch, error or timeout is a failed answer)
    movies, getpath, browse, page (the test page), playlist, segment (5 MB,
    whole, byte for byte)
  hostile (never counted as failures; the server must only survive them)
    vanish    a segment request whose client leaves mid-way (half of them
              with a reset)
    half      part of a request line, no line feed, then silence
    random    random bytes, or a GET line whose target is random
    overlong  a line of more than 64 KiB
    method    a request with another method than GET

Output: a human summary, then "METRIC name value" lines for soak.sh.
Only the standard library is used (the test namespace has no network).
"""
import argparse
import hashlib
import json
import os
import random
import socket
import struct
import sys
import threading
import time

ALL_WELL_FORMED = ('movies', 'getpath', 'browse', 'page', 'playlist', 'segment')
WELL_FORMED = {'movies': 10, 'getpath': 5, 'browse': 5, 'page': 10, 'playlist': 10, 'segment': 20}
HOSTILE = {'vanish': 12, 'half': 7, 'random': 7, 'overlong': 6, 'method': 8}
ANSWER_TIMEOUT = 30.0
MAX_LINE = 64 * 1024


class Failure(Exception):
    pass


class Tally:
    def __init__(self):
        self.lock = threading.Lock()
        self.sent = {}
        self.failed = {}
        self.samples = {}
        self.unanswered = {}
        self.latency = {}

    def count(self, table, kind, amount=1):
        with self.lock:
            table[kind] = table.get(kind, 0) + amount

    def fail(self, kind, reason):
        with self.lock:
            self.failed[kind] = self.failed.get(kind, 0) + 1
            samples = self.samples.setdefault(kind, [])
            if len(samples) < 3:
                samples.append(reason)

    def took(self, kind, seconds):
        with self.lock:
            self.latency.setdefault(kind, []).append(seconds)


class Monitor(threading.Thread):
    """Samples the server's descriptors and resident memory twice a second."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.stop = threading.Event()
        self.peak_fds = 0
        self.peak_rss = 0
        self.alive = True

    def sample(self):
        try:
            fds = len(os.listdir('/proc/%d/fd' % self.pid))
            rss = 0
            with open('/proc/%d/status' % self.pid) as handle:
                for line in handle:
                    if line.startswith('VmRSS:'):
                        rss = int(line.split()[1])
            return fds, rss
        except OSError:
            self.alive = False
            return 0, 0

    def run(self):
        while not self.stop.is_set():
            fds, rss = self.sample()
            self.peak_fds = max(self.peak_fds, fds)
            self.peak_rss = max(self.peak_rss, rss)
            self.stop.wait(0.5)


class Load:
    def __init__(self, args, fixtures):
        self.port = args.port
        self.fx = fixtures
        self.tally = Tally()
        self.deadline = 0.0

    # -- connections -----------------------------------------------------

    def connect(self, timeout=ANSWER_TIMEOUT):
        sock = socket.create_connection(('127.0.0.1', self.port), timeout=timeout)
        sock.settimeout(timeout)
        return sock

    def request_bytes(self, target, method='GET'):
        return ('%s %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUser-Agent: soak\r\nConnection: close\r\n\r\n'
                % (method, target, self.port)).encode('latin-1')

    def get(self, target):
        """One well-formed request; returns (status line, headers, body)."""
        sock = self.connect()
        try:
            sock.sendall(self.request_bytes(target))
            chunks = []
            while True:
                data = sock.recv(262144)
                if not data:
                    break
                chunks.append(data)
        finally:
            sock.close()
        raw = b''.join(chunks)
        head, separator, body = raw.partition(b'\r\n\r\n')
        if not separator:
            raise Failure('no complete header (%d bytes received)' % len(raw))
        lines = head.decode('latin-1').split('\r\n')
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(':')
            headers[name.strip().lower()] = value.strip()
        return lines[0], headers, body

    # -- well-formed -----------------------------------------------------

    def expect_ok(self, status):
        if not status.startswith('HTTP/1.1 200'):
            raise Failure('status line %r' % status[:60])

    def do_movies(self):
        status, _, body = self.get('/secure?command=movies')
        self.expect_ok(status)
        text = body.decode('utf-8', 'replace')
        if not text.startswith('{"movies": [') or not text.endswith('\n] } \n'):
            raise Failure('listing not framed as expected (%d bytes)' % len(body))
        if text.count('"name"') != self.fx['movies']:
            raise Failure('listing names %d movies, not %d' % (text.count('"name"'), self.fx['movies']))

    def do_getpath(self):
        status, _, body = self.get('/secure?command=getpath...home...')
        self.expect_ok(status)
        if not body.startswith(b'{"root":"'):
            raise Failure('getpath answer %r' % body[:60])

    def do_browse(self):
        status, _, body = self.get('/secure?command=browse&dir=' + self.fx['browse_target'])
        self.expect_ok(status)
        if body.count(b'"name" :') != self.fx['browse_entries']:
            raise Failure('browse names %d entries, not %d' % (body.count(b'"name" :'), self.fx['browse_entries']))

    def do_page(self):
        status, _, body = self.get('/')
        self.expect_ok(status)
        if b'This is the Reelbeam' not in body:
            raise Failure('test page %r' % body[:60])

    def do_playlist(self):
        status, _, body = self.get(self.fx['playlist_target'])
        self.expect_ok(status)
        if body.decode('latin-1') != self.fx['playlist']:
            raise Failure('playlist differs (%d bytes)' % len(body))

    def do_segment(self):
        status, headers, body = self.get(self.fx['segment_target'])
        self.expect_ok(status)
        if headers.get('content-length') != str(self.fx['segment_size']):
            raise Failure('Content-Length %r' % headers.get('content-length'))
        if len(body) != self.fx['segment_size']:
            raise Failure('segment of %d bytes, not %d' % (len(body), self.fx['segment_size']))
        if hashlib.sha256(body).hexdigest() != self.fx['segment_sha256']:
            raise Failure('segment bytes differ')

    # -- hostile ---------------------------------------------------------

    def wait_answer(self, sock, seconds):
        """Reads until the server closes or the time is up; True when the
        server answered or closed, False when it left the connection open."""
        end = time.monotonic() + seconds
        try:
            while True:
                left = end - time.monotonic()
                if left <= 0:
                    return False
                sock.settimeout(left)
                if not sock.recv(65536):
                    return True
        except socket.timeout:
            return False
        except OSError:
            return True

    def leave(self, sock, reset):
        if reset:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
        sock.close()

    def do_vanish(self, rng):
        sock = self.connect()
        sock.sendall(self.request_bytes(self.fx['segment_target']))
        wanted = rng.randint(0, 2 * 1024 * 1024)
        got = 0
        while got < wanted:
            data = sock.recv(min(65536, wanted - got) or 1)
            if not data:
                break
            got += len(data)
        self.leave(sock, rng.random() < 0.5)

    def do_half(self, rng):
        line = 'GET /secure?command=movies HTTP/1.1'
        sock = self.connect()
        sock.sendall(line[:rng.randint(0, len(line) - 1)].encode())
        if not self.wait_answer(sock, rng.uniform(0.5, 3.0)):
            self.tally.count(self.tally.unanswered, 'half')
        self.leave(sock, rng.random() < 0.3)

    def random_target(self, rng):
        alphabet = 'abcAZ09./%?&=#:;~-_ \t"\'\\{}' + ''.join(chr(c) for c in range(0x80, 0x90))
        noise = ''.join(rng.choice(alphabet) for _ in range(rng.randint(0, 200)))
        noise = noise.replace(' ', '%20')
        escapes = ['%00', '%2e%2e/', '../', '%0a', '%ff', '%', '%zz', '//', '/proc/self/', '\x7f']
        for _ in range(rng.randint(0, 4)):
            at = rng.randint(0, len(noise))
            noise = noise[:at] + rng.choice(escapes) + noise[at:]
        prefixes = ['/secure?command=browse&dir=', '/secure?command=', '/', '/Soak/', '/../',
                    '/secure?command=getpath', '/Soak/stream.m3u8?tag=']
        suffixes = ['', '.ts', '/stream.m3u8', '.m3u8', '/stream-001.ts']
        return rng.choice(prefixes) + noise + rng.choice(suffixes)

    def do_random(self, rng):
        sock = self.connect()
        if rng.random() < 0.5:
            payload = rng.randbytes(rng.randint(1, 8192))
        else:
            payload = ('GET %s HTTP/1.1\r\n\r\n' % self.random_target(rng)).encode('latin-1', 'replace')
        try:
            sock.sendall(payload)
        except OSError:
            pass
        if not self.wait_answer(sock, 2.0):
            self.tally.count(self.tally.unanswered, 'random')
        self.leave(sock, False)

    def do_overlong(self, rng):
        sock = self.connect()
        line = b'GET /' + b'A' * (MAX_LINE + rng.randint(1, 16384))
        if rng.random() < 0.5:
            line += b' HTTP/1.1\r\n\r\n'
        try:
            sock.sendall(line)
        except OSError:
            pass
        if not self.wait_answer(sock, 3.0):
            self.tally.count(self.tally.unanswered, 'overlong')
        self.leave(sock, False)

    def do_method(self, rng):
        method = rng.choice(['POST', 'PUT', 'DELETE', 'HEAD', 'OPTIONS', 'PATCH', 'get', 'CONNECT'])
        sock = self.connect()
        payload = self.request_bytes(rng.choice(['/', '/secure?command=movies', self.fx['segment_target']]), method)
        if method in ('POST', 'PUT', 'PATCH'):
            payload = payload.replace(b'\r\n\r\n', b'\r\nContent-Length: 5\r\n\r\nhello')
        sock.sendall(payload)
        if not self.wait_answer(sock, 2.0):
            self.tally.count(self.tally.unanswered, 'method')
        self.leave(sock, False)

    # -- driving ---------------------------------------------------------

    def one(self, kind, rng):
        self.tally.count(self.tally.sent, kind)
        if kind in WELL_FORMED:
            start = time.monotonic()
            try:
                getattr(self, 'do_' + kind)()
                self.tally.took(kind, time.monotonic() - start)
            except Failure as error:
                self.tally.fail(kind, str(error))
            except OSError as error:
                self.tally.fail(kind, '%s: %s' % (type(error).__name__, error))
        else:
            try:
                getattr(self, 'do_' + kind)(rng)
            except OSError:
                # Refused, reset or timed out: what a hostile client may get.
                pass

    def worker(self, seed):
        rng = random.Random(seed)
        kinds = list(WELL_FORMED) + list(HOSTILE)
        weights = list(WELL_FORMED.values()) + list(HOSTILE.values())
        while time.monotonic() < self.deadline:
            self.one(rng.choices(kinds, weights)[0], rng)

    def check_all(self):
        """One request of each well-formed kind; returns the failures."""
        failures = []
        for kind in ALL_WELL_FORMED:
            try:
                getattr(self, 'do_' + kind)()
            except (Failure, OSError) as error:
                failures.append('%s: %s' % (kind, error))
        return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--port', type=int, required=True)
    parser.add_argument('--pid', type=int, required=True)
    parser.add_argument('--fixtures', required=True)
    parser.add_argument('--duration', type=float, default=120)
    parser.add_argument('--connections', type=int, default=50)
    parser.add_argument('--settle', type=float, default=10)
    parser.add_argument('--seed', type=int, default=1)
    parser.add_argument('--kinds', default='',
                        help='comma-separated kinds to send (default: all), to find which one costs')
    args = parser.parse_args()
    with open(args.fixtures) as handle:
        fixtures = json.load(handle)

    if args.kinds:
        wanted = set(args.kinds.split(','))
        unknown = wanted - set(WELL_FORMED) - set(HOSTILE)
        if unknown:
            sys.exit('unknown kinds: %s' % ', '.join(sorted(unknown)))
        for table in (WELL_FORMED, HOSTILE):
            for kind in list(table):
                if kind not in wanted:
                    del table[kind]
    load = Load(args, fixtures)
    monitor = Monitor(args.pid)
    problems = load.check_all()
    if problems:
        print('the server does not answer well-formed requests before the load: %s' % '; '.join(problems))
        sys.exit(2)
    time.sleep(1)
    start_fds, start_rss = monitor.sample()
    monitor.peak_fds, monitor.peak_rss = start_fds, start_rss
    monitor.start()

    began = time.monotonic()
    load.deadline = began + args.duration
    workers = [threading.Thread(target=load.worker, args=(args.seed * 1000 + index,), daemon=True)
               for index in range(args.connections)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    ended = time.monotonic()

    time.sleep(args.settle)
    monitor.stop.set()
    monitor.join()
    end_fds, end_rss = monitor.sample()
    after_problems = load.check_all() if monitor.alive else ['the server is gone']

    tally = load.tally
    wf_sent = sum(tally.sent.get(kind, 0) for kind in WELL_FORMED)
    wf_failed = sum(tally.failed.values())
    hostile_sent = sum(tally.sent.get(kind, 0) for kind in HOSTILE)
    unanswered = sum(tally.unanswered.values())

    print('load: %d connections for %.0f s (ended %.1f s after the deadline), then %.0f s of rest'
          % (args.connections, args.duration, ended - load.deadline, args.settle))
    print('%-10s %8s %8s %10s %10s' % ('kind', 'sent', 'failed', 'p50 ms', 'max ms'))
    for kind in WELL_FORMED:
        times = sorted(tally.latency.get(kind, [0]))
        print('%-10s %8d %8d %10.1f %10.1f' % (kind, tally.sent.get(kind, 0), tally.failed.get(kind, 0),
                                               times[len(times) // 2] * 1000, times[-1] * 1000))
    print('%-10s %8s %8s' % ('hostile', 'sent', 'left open'))
    for kind in HOSTILE:
        print('%-10s %8d %8s' % (kind, tally.sent.get(kind, 0),
                                 tally.unanswered.get(kind, '-') if kind != 'vanish' else '-'))
    for kind, samples in sorted(tally.samples.items()):
        for sample in samples:
            print('failure %s: %s' % (kind, sample))
    if after_problems:
        print('after the load: %s' % '; '.join(after_problems))
    print('%-22s %10s %10s %10s' % ('server', 'start', 'peak', 'after'))
    print('%-22s %10d %10d %10d' % ('open descriptors', start_fds, monitor.peak_fds, end_fds))
    print('%-22s %10d %10d %10d' % ('resident memory KiB', start_rss, monitor.peak_rss, end_rss))
    print("(hostile connections 'left open' got no answer and no close from the server before the client gave up)")

    metrics = {
        'wellformed_sent': wf_sent, 'wellformed_failed': wf_failed, 'hostile_sent': hostile_sent,
        'hostile_left_open': unanswered, 'fds_start': start_fds, 'fds_peak': monitor.peak_fds,
        'fds_after': end_fds, 'rss_start_kib': start_rss, 'rss_peak_kib': monitor.peak_rss,
        'rss_after_kib': end_rss, 'server_alive': int(monitor.alive),
        'failed_after_load': len(after_problems),
    }
    for name, value in metrics.items():
        print('METRIC %s %d' % (name, value))


if __name__ == '__main__':
    main()
