#!/usr/bin/env python3
"""Helpers for the bench scripts: fixtures, port lookup and statistics.

    benchtool.py segments DIR COUNT BYTES      COUNT random segments stream-001.ts ... in DIR
    benchtool.py movies ROOT COUNT SEGMENTS    COUNT complete movie folders below ROOT
    benchtool.py folder DIR ENTRIES            a folder with ENTRIES files and subfolders
    benchtool.py port PID                      the TCP port PID listens on (IPv4 or IPv6)
    benchtool.py stats [SCALE]                 numbers on stdin -> "n min p50 p90 p99 max mean"
                                               (each multiplied by SCALE, default 1)
    benchtool.py slow URL CLIENTS RATE HOLD    CLIENTS downloads of URL at RATE bytes/s each,
                                               for at most HOLD seconds (or until SIGTERM);
                                               prints "SLOW clients finished active failed bytes"

Only the standard library is used, so that the scripts also run where
nothing can be installed (the test namespace has no network).
"""
import math
import os
import random
import signal
import socket
import sys
import threading
import time
import urllib.parse

# What the create handler writes for the chain a phone sends (see README):
# a flat JSON-like object whose values are put in unescaped.
CHAIN = ('#transcode{width=320,canvas-aspect=4:3,fps=25,vcodec=h264,vb=600,'
         'venc=x264{aud,profile=baseline,level=30,keyint=30,bframes=0,ref=1,nocabac},'
         'acodec=mp4a,ab=96,samplerate=44100,channels=2,deinterlace,audio-sync}'
         ':std{access=livehttp{seglen=10,delsegs=false,numsegs=0,'
         'index="##dest##/stream.m3u8",index-url=stream-###.ts},'
         'mux=ts{use-key-frames},dst="##dest##/stream-###.ts"}')


def write(path, data, mode='w'):
    with open(path, mode) as handle:
        handle.write(data)


def segments(directory, count, size):
    os.makedirs(directory, exist_ok=True)
    rng = random.Random(1)
    for index in range(1, count + 1):
        write(os.path.join(directory, 'stream-%03d.ts' % index), rng.randbytes(size), 'wb')


def playlist(segment_count):
    lines = ['#EXTM3U', '#EXT-X-TARGETDURATION:10', '#EXT-X-VERSION:3', '#EXT-X-MEDIA-SEQUENCE:1']
    for index in range(1, segment_count + 1):
        lines += ['#EXTINF:10.000000,', 'stream-%03d.ts' % index]
    lines.append('#EXT-X-ENDLIST')
    return '\n'.join(lines) + '\n'


def movies(root, count, segment_count, segment_files=False):
    """Complete movies as the server leaves them: params.txt, a finished
    playlist, complete.txt (so no scan rewrites anything) and the logs."""
    os.makedirs(root, exist_ok=True)
    text = playlist(segment_count)
    for index in range(1, count + 1):
        name = 'Movie %05d' % index
        folder = os.path.join(root, name)
        os.makedirs(folder, exist_ok=True)
        sout = ':sout=' + CHAIN.replace('##dest##', folder)
        write(os.path.join(folder, 'params.txt'),
              '{ "file": "/home/ann/Videos/%s.mp4" ,  "sout": "%s" }' % (name, sout))
        write(os.path.join(folder, 'stream.m3u8'), text)
        write(os.path.join(folder, 'complete.txt'), '')
        write(os.path.join(folder, 'out.txt'), '')
        write(os.path.join(folder, 'err.txt'), '')
        if segment_files:
            for segment in range(1, segment_count + 1):
                write(os.path.join(folder, 'stream-%03d.ts' % segment), '')


def folder(directory, entries):
    """Mostly files, one entry in ten a folder; mixed letter case so that the
    case-insensitive ordering has work to do."""
    os.makedirs(directory, exist_ok=True)
    rng = random.Random(2)
    for index in range(entries):
        stem = ''.join(rng.choice('abcdefghijKLMNOPQRST') for _ in range(8))
        name = '%s-%05d' % (stem, index)
        path = os.path.join(directory, name)
        if index % 10 == 0:
            os.makedirs(path, exist_ok=True)
        else:
            write(path + '.mp4', '')


def parse_size(text):
    """200k, 1m, 4096: bytes, with 1024-based suffixes as curl reads them."""
    units = {'k': 1024, 'm': 1024 * 1024, 'g': 1024 ** 3}
    text = text.strip().lower()
    if text and text[-1] in units:
        return int(float(text[:-1]) * units[text[-1]])
    return int(text)


def socket_inodes(pid):
    inodes = set()
    fd_dir = '/proc/%s/fd' % pid
    for fd in os.listdir(fd_dir):
        try:
            target = os.readlink(os.path.join(fd_dir, fd))
        except OSError:
            continue
        if target.startswith('socket:['):
            inodes.add(target[8:-1])
    return inodes


def port(pid):
    inodes = socket_inodes(pid)
    for table in ('/proc/net/tcp', '/proc/net/tcp6'):
        try:
            with open(table) as handle:
                next(handle)
                for line in handle:
                    fields = line.split()
                    # State 0A is LISTEN.
                    if fields[3] == '0A' and fields[9] in inodes:
                        return int(fields[1].rsplit(':', 1)[1], 16)
        except OSError:
            continue
    return None


def stats(scale):
    values = sorted(float(line) * scale for line in sys.stdin if line.strip())
    if not values:
        print('0 0 0 0 0 0 0')
        return

    def percentile(fraction):
        # Nearest rank: the smallest value with at least that fraction at or below it.
        rank = max(1, math.ceil(fraction * len(values) - 1e-9))
        return values[min(len(values), rank) - 1]

    print('%d %.3f %.3f %.3f %.3f %.3f %.3f' % (
        len(values), values[0], percentile(0.5), percentile(0.9), percentile(0.99), values[-1],
        sum(values) / len(values)))


def slow(url, clients, rate, hold):
    """Slow readers. curl's --limit-rate lets some transfers run at full speed
    on loopback (it averages over seconds, and a loopback connection can
    buffer megabytes at once), so the pace is kept here: each client reads
    no more than RATE bytes per second since its start, through a small
    receive buffer, so that the server really holds the rest."""
    parsed = urllib.parse.urlsplit(url)
    target = parsed.path + ('?' + parsed.query if parsed.query else '')
    request = ('GET %s HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n' % (target, parsed.netloc)).encode()
    rcvbuf = int(os.environ.get('SLOW_RCVBUF', '65536'))
    stop = threading.Event()
    lock = threading.Lock()
    totals = {'finished': 0, 'failed': 0, 'bytes': 0, 'active': 0}

    def client():
        got = 0
        outcome = 'active'
        try:
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
            sock.settimeout(30)
            sock.connect((parsed.hostname, parsed.port or 80))
            sock.sendall(request)
            start = time.monotonic()
            while not stop.is_set():
                allowed = rate * (time.monotonic() - start) - got
                if allowed < 4096:
                    stop.wait((4096 - allowed) / rate)
                    continue
                data = sock.recv(int(min(allowed, 65536)))
                if not data:
                    outcome = 'finished'
                    break
                got += len(data)
            sock.close()
        except OSError:
            outcome = 'failed'
        with lock:
            totals[outcome] += 1
            totals['bytes'] += got

    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    threads = [threading.Thread(target=client, daemon=True) for _ in range(clients)]
    for thread in threads:
        thread.start()
    deadline = time.monotonic() + hold
    while not stop.is_set() and time.monotonic() < deadline and any(t.is_alive() for t in threads):
        stop.wait(0.1)
    stop.set()
    for thread in threads:
        thread.join(35)
    print('SLOW %d %d %d %d %d' % (clients, totals['finished'], totals['active'], totals['failed'], totals['bytes']),
          flush=True)


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    command, args = argv[1], argv[2:]
    if command == 'segments':
        segments(args[0], int(args[1]), int(args[2]))
    elif command == 'movies':
        movies(args[0], int(args[1]), int(args[2]), os.environ.get('SEGMENT_FILES') == '1')
    elif command == 'folder':
        folder(args[0], int(args[1]))
    elif command == 'port':
        found = port(args[0])
        if found is None:
            sys.exit(1)
        print(found)
    elif command == 'slow':
        slow(args[0], int(args[1]), parse_size(args[2]), float(args[3]))
    elif command == 'stats':
        stats(float(args[0]) if args else 1.0)
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main(sys.argv)
