#!/usr/bin/python3
"""A UPnP AV control point, as a TV is one, on GUPnP 1.6 and GUPnP-AV 1.0.

controlpoint.py IFACE HOST UDN SCENARIO [ARGS...] finds the media server
with that UDN at that address of the interface, runs the scenario and prints its findings as one
JSON object. Scenarios:
  tree                 browse root, Movies and Folders (two levels deep),
                       every answer parsed as DIDL-Lite; fetch one poster
  page TITLE COUNT     page through the folder TITLE below Folders, COUNT
                       objects at a time
  browse ID            browse one object ID's metadata; its UPnP error
  time TITLE COUNT N   N browses of the first COUNT children of TITLE: each
                       answer's milliseconds
"""
import json
import re
import sys
import time
import urllib.request

import gi
gi.require_version("GUPnP", "1.6")
gi.require_version("GUPnPAV", "1.0")
gi.require_version("GSSDP", "1.6")
from gi.repository import GLib, GObject, GSSDP, GUPnP, GUPnPAV  # noqa: E402

DIRECTORY = "urn:schemas-upnp-org:service:ContentDirectory:1"


def find_server(iface, udn, host, timeout_s=20):
    context = GUPnP.Context.new_full(iface, None, 0, GSSDP.UDAVersion.VERSION_1_0)
    point = GUPnP.ControlPoint.new(context, "urn:schemas-upnp-org:device:MediaServer:1")
    found = {}
    loop = GLib.MainLoop()

    def available(_point, proxy):
        # The same device is announced on each address of the interface.
        if proxy.get_udn() == udn and "//%s:" % host in proxy.get_location():
            found["proxy"] = proxy
            loop.quit()

    point.connect("device-proxy-available", available)
    point.set_active(True)
    GLib.timeout_add_seconds(timeout_s, loop.quit)
    loop.run()
    if "proxy" not in found:
        raise SystemExit(json.dumps({"error": "server not found"}))
    return context, point, found["proxy"]


def browse(service, object_id, flag, start=0, count=0):
    """(didl, returned, total, update_id) or raises GLib.Error."""
    action = GUPnP.ServiceProxyAction.new_from_list(
        "Browse",
        ["ObjectID", "BrowseFlag", "Filter", "StartingIndex", "RequestedCount", "SortCriteria"],
        [object_id, flag, "*", start, count, ""])
    service.call_action(action, None)
    ok, values = action.get_result_list(
        ["Result", "NumberReturned", "TotalMatches", "UpdateID"],
        [GObject.TYPE_STRING, GObject.TYPE_UINT, GObject.TYPE_UINT, GObject.TYPE_UINT])
    if not ok:
        raise RuntimeError("no result")
    return values


def parse(didl):
    """The containers and items of a DIDL-Lite answer, as GUPnP-AV parses it."""
    containers, items = [], []
    # GUPnP-AV refuses an empty listing as malformed.
    if "<item" not in didl and "<container" not in didl:
        return containers, items
    parser = GUPnPAV.DIDLLiteParser()
    parser.connect("container-available", lambda _p, c: containers.append(c))
    parser.connect("item-available", lambda _p, i: items.append(i))
    parser.parse_didl(didl)
    return containers, items


def item_facts(item):
    node_text = item.get_xml_string()
    resources = []
    for resource in item.get_resources():
        resources.append({
            "uri": resource.get_uri(),
            "protocolInfo": resource.get_protocol_info().to_string(),
            "size": resource.get_size64(),
            "duration": resource.get_duration(),
        })
    return {"id": item.get_id(), "parent": item.get_parent_id(), "title": item.get_title(),
            "class": item.get_upnp_class(), "albumArt": item.get_album_art(), "res": resources,
            "xml": node_text}


def folder_id(service, title):
    _didl, _n, _t, _u = browse(service, "0", "BrowseDirectChildren")
    containers, _ = parse(browse(service, "folders", "BrowseDirectChildren")[0])
    for shared in containers:
        if shared.get_title() == title:
            return shared.get_id()
        inner, _ = parse(browse(service, shared.get_id(), "BrowseDirectChildren")[0])
        for container in inner:
            if container.get_title() == title:
                return container.get_id()
    raise SystemExit(json.dumps({"error": "no folder " + title}))


def tree(service):
    report = {"containers": [], "items": [], "answers": 0}
    meta = parse(browse(service, "0", "BrowseMetadata")[0])[0]
    report["rootTitle"] = meta[0].get_title() if meta else None
    pending = [("0", 0)]
    while pending:
        object_id, depth = pending.pop(0)
        didl, returned, total, update = browse(service, object_id, "BrowseDirectChildren")
        report["answers"] += 1
        report.setdefault("updateId", update)
        containers, items = parse(didl)
        if returned != len(containers) + len(items) or total < returned:
            report.setdefault("mismatches", []).append(object_id)
        for container in containers:
            report["containers"].append({"id": container.get_id(), "parent": container.get_parent_id(),
                                         "title": container.get_title()})
            if depth < 3:
                pending.append((container.get_id(), depth + 1))
        report["items"].extend(item_facts(item) for item in items)
    arts = [i["albumArt"] for i in report["items"] if i["albumArt"] and "/api/poster?" in i["albumArt"]]
    if arts:
        with urllib.request.urlopen(arts[0], timeout=60) as answer:
            body = answer.read()
            report["poster"] = {"type": answer.headers.get("Content-Type"), "size": len(body),
                                "jpeg": body[:3] == b"\xff\xd8\xff"}
    return report


def page(service, title, count):
    object_id = folder_id(service, title)
    totals, ids, parsed, start = set(), set(), 0, 0
    while True:
        didl, returned, total, _update = browse(service, object_id, "BrowseDirectChildren", start, count)
        containers, items = parse(didl)
        parsed += len(containers) + len(items)
        ids.update(o.get_id() for o in containers + items)
        totals.add(total)
        start += returned
        if returned == 0 or start >= total:
            break
    return {"totals": sorted(totals), "parsed": parsed, "unique": len(ids), "pages": start}


def one(service, object_id):
    try:
        _didl, returned, _total, _update = browse(service, object_id, "BrowseMetadata")
        return {"error": 0, "returned": returned}
    except GLib.Error as error:
        return {"error": error.code, "message": error.message}


def timed(service, title, count, repeats):
    object_id = folder_id(service, title)
    times = []
    for _ in range(repeats):
        started = time.monotonic()
        _didl, returned, _total, _update = browse(service, object_id, "BrowseDirectChildren", 0, count)
        times.append((time.monotonic() - started) * 1000)
        if returned != count:
            raise SystemExit(json.dumps({"error": "returned %d" % returned}))
    return {"ms": times}


def bookmark(service, title, action_name, value):
    """Leaves a bookmark on the item TITLE of the first shared folder, then
    reads its lastPlaybackPosition back."""
    containers, _ = parse(browse(service, "folders", "BrowseDirectChildren")[0])
    _inner, items = parse(browse(service, containers[0].get_id(), "BrowseDirectChildren")[0])
    item = next(i for i in items if i.get_title() == title)
    if action_name == "UpdateObject":
        names = ["ObjectID", "CurrentTagValue", "NewTagValue"]
        values = [item.get_id(), "", value]
    else:
        names = ["CategoryType", "RID", "ObjectID", "PosSecond"]
        values = [1, 0, item.get_id(), int(value)]
    action = GUPnP.ServiceProxyAction.new_from_list(action_name, names, values)
    try:
        service.call_action(action, None)
        action.get_result_list([], [])
    except GLib.Error as error:
        return {"error": error.code, "message": error.message}
    didl = browse(service, item.get_id(), "BrowseMetadata")[0]
    found = re.search(r"<upnp:lastPlaybackPosition>([^<]*)<", didl)
    return {"error": 0, "position": found.group(1) if found else None}


def main():
    iface, host, udn, scenario, args = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
    _context, _point, proxy = find_server(iface, udn, host)
    service = proxy.get_service(DIRECTORY)
    if scenario == "tree":
        report = tree(service)
        report["friendlyName"] = proxy.get_friendly_name()
    elif scenario == "page":
        report = page(service, args[0], int(args[1]))
    elif scenario == "browse":
        report = one(service, args[0])
    elif scenario == "bookmark":
        report = bookmark(service, args[0], args[1], args[2])
    elif scenario == "time":
        report = timed(service, args[0], int(args[1]), int(args[2]))
    else:
        raise SystemExit("unknown scenario " + scenario)
    print(json.dumps(report))


if __name__ == "__main__":
    main()
