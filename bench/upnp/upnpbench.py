#!/usr/bin/env python3
"""Client side of the UPnP benches (bench/upnp-libraries.sh, bench/dlna.sh).

  discover ST START LIMIT_S [FILTER]
                               sends an M-SEARCH for ST to 239.255.255.250:1900
                               from 127.0.0.1 every 50 ms until an answer
                               comes whose LOCATION contains FILTER (with a
                               leading "!": does not contain the rest);
                               prints "SECONDS LOCATION", SECONDS counted from
                               START (a Unix time)
  control LOCATION             prints the absolute control URL of the
                               ContentDirectory named in the description
  body OBJECT FLAG START COUNT prints the SOAP body of one Browse
  browse CONTROL OBJECT FLAG START COUNT
                               one Browse; prints "RETURNED TOTAL" and then
                               one line per object: "item|container ID TITLE"
  find CONTROL TITLE COUNT [DEPTH]
                               prints the id of the first container titled
                               TITLE below "0" (breadth first, DEPTH levels),
                               else of the first one with COUNT children (a
                               server that shows a shared folder's files in a
                               container of its own naming)
  described CONTROL OBJECT     prints how many items of the container have a
                               resource with a duration (what a server knows
                               once it has probed the file)
  percentiles SCALE < numbers  prints "n median p95 mean" (each times SCALE)
"""
import socket
import sys
import time
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

CONTENT_DIRECTORY = "urn:schemas-upnp-org:service:ContentDirectory:1"
DEVICE = "{urn:schemas-upnp-org:device-1-0}"
DIDL = "{urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/}"
DC_TITLE = "{http://purl.org/dc/elements/1.1/}title"


def wanted(location, pattern):
    if pattern.startswith("!"):
        return pattern[1:] not in location
    return pattern in location


def discover(st, start, limit, pattern):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
    sock.bind(("127.0.0.1", 0))
    sock.settimeout(0.05)
    request = ("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
               f"MX: 1\r\nST: {st}\r\n\r\n").encode()
    deadline = time.time() + limit
    while time.time() < deadline:
        sock.sendto(request, ("239.255.255.250", 1900))
        sent = time.time()
        while time.time() - sent < 0.05:
            try:
                answer, _ = sock.recvfrom(4096)
            except socket.timeout:
                break
            found = time.time()
            headers = {}
            for line in answer.decode(errors="replace").split("\r\n")[1:]:
                name, _, value = line.partition(":")
                headers[name.strip().lower()] = value.strip()
            location = headers.get("location", "")
            if headers.get("st") == st and location and wanted(location, pattern):
                print(f"{found - start:.6f} {location}")
                return 0
    print(f"no answer to an M-SEARCH for {st} within {limit} s", file=sys.stderr)
    return 1


def control(location):
    root = ET.fromstring(urllib.request.urlopen(location, timeout=10).read())
    base = root.findtext(f"{DEVICE}URLBase") or location
    for service in root.iter(f"{DEVICE}service"):
        if service.findtext(f"{DEVICE}serviceType", "").startswith(CONTENT_DIRECTORY[:-1]):
            print(urllib.parse.urljoin(base, service.findtext(f"{DEVICE}controlURL").strip()))
            return 0
    print(f"no ContentDirectory in {location}", file=sys.stderr)
    return 1


def body(object_id, flag, start, count):
    return ('<?xml version="1.0" encoding="utf-8"?>'
            '<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
            f'<u:Browse xmlns:u="{CONTENT_DIRECTORY}"><ObjectID>{escape(object_id)}</ObjectID>'
            f'<BrowseFlag>{flag}</BrowseFlag><Filter>*</Filter><StartingIndex>{start}</StartingIndex>'
            f'<RequestedCount>{count}</RequestedCount><SortCriteria></SortCriteria></u:Browse>'
            '</s:Body></s:Envelope>')


def browse(url, object_id, flag, start, count):
    request = urllib.request.Request(url, data=body(object_id, flag, start, count).encode(), headers={
        "Content-Type": 'text/xml; charset="utf-8"', "SOAPAction": f'"{CONTENT_DIRECTORY}#Browse"'})
    answer = ET.fromstring(urllib.request.urlopen(request, timeout=30).read())
    fields = {element.tag.split("}")[-1]: element.text or "" for element in answer.iter()}
    objects = []
    for element in ET.fromstring(fields["Result"]):
        kind = element.tag.replace(DIDL, "")
        objects.append((kind, element.get("id"), element.findtext(DC_TITLE, "")))
    return int(fields["NumberReturned"]), int(fields["TotalMatches"]), objects


def described(url, object_id):
    known = 0
    start = 0
    while True:
        request = urllib.request.Request(url, data=body(object_id, "BrowseDirectChildren", start, 500).encode(), headers={
            "Content-Type": 'text/xml; charset="utf-8"', "SOAPAction": f'"{CONTENT_DIRECTORY}#Browse"'})
        answer = ET.fromstring(urllib.request.urlopen(request, timeout=30).read())
        fields = {element.tag.split("}")[-1]: element.text or "" for element in answer.iter()}
        returned, total = int(fields["NumberReturned"]), int(fields["TotalMatches"])
        for element in ET.fromstring(fields["Result"]):
            if any(res.get("duration") for res in element.iter(DIDL + "res")):
                known += 1
        start += returned
        if returned == 0 or start >= total:
            break
    print(known)
    return 0


def find(url, title, count, depth):
    """The container titled TITLE, else the first one with COUNT children."""
    level = ["0"]
    by_count = None
    for _ in range(depth):
        following = []
        for parent in level:
            start = 0
            while True:
                returned, total, objects = browse(url, parent, "BrowseDirectChildren", start, 500)
                if by_count is None and total == count:
                    by_count = parent
                for kind, object_id, object_title in objects:
                    if kind != "container":
                        continue
                    if object_title == title:
                        print(object_id)
                        return 0
                    following.append(object_id)
                start += returned
                if returned == 0 or start >= total:
                    break
        level = following
    if by_count is not None:
        print(by_count)
        return 0
    print(f"no container titled {title} nor one of {count} children", file=sys.stderr)
    return 1


def percentiles(scale):
    values = sorted(float(line) * scale for line in sys.stdin if line.strip())
    if not values:
        print("0 0 0 0")
        return 0

    def rank(fraction):
        return values[min(len(values) - 1, max(0, int(fraction * len(values) + 0.999999) - 1))]

    print(f"{len(values)} {rank(0.5):.3f} {rank(0.95):.3f} {sum(values) / len(values):.3f}")
    return 0


def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    if command == "discover":
        return discover(argv[2], float(argv[3]), float(argv[4]), argv[5] if len(argv) > 5 else "")
    if command == "control":
        return control(argv[2])
    if command == "body":
        print(body(argv[2], argv[3], int(argv[4]), int(argv[5])))
        return 0
    if command == "browse":
        returned, total, objects = browse(argv[2], argv[3], argv[4], int(argv[5]), int(argv[6]))
        print(returned, total)
        for kind, object_id, title in objects:
            print(kind, object_id, title)
        return 0
    if command == "find":
        return find(argv[2], argv[3], int(argv[4]), int(argv[5]) if len(argv) > 5 else 3)
    if command == "described":
        return described(argv[2], argv[3])
    if command == "percentiles":
        return percentiles(float(argv[2]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
