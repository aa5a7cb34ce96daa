#!/usr/bin/env python3
"""The event case of `make bench`: wsd of this build on a temporary device
root with 1000 recordings, on loopback. Measures the floor (anonymous
GetServiceCapabilities over kept-alive connections) alone and beside 500
PullMessages waiting on their own subscriptions, and FindEvents with
GetEventSearchResults over the 1000 recordings' history; prints a table
beside the goals and writes the same as JSON.

usage: events_bench.py WSD PLUGIN JSON_OUT"""

import http.client
import json
import multiprocessing
import os
import select
import socket
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.dont_write_bytecode = True

WSD, PLUGIN, JSON_OUT = sys.argv[1:4]
os.environ.setdefault("ZOZ_WSD", WSD)
os.environ.setdefault("ZOZ_PLUGIN", PLUGIN)
os.environ.setdefault("ZOZ_TOOLS", os.path.join(HERE, "..", "..", "tools"))
os.environ.setdefault("ZOZ_DEVICE_ROOT", os.path.join(HERE, "..", "..", "examples", "device-root"))

from device import RECORDINGS_CONF, Daemon, DeviceRoot, client  # noqa: E402
from recordings_media import Clips, MEDIA_DIR, recordings_conf  # noqa: E402

TEV = "http://www.onvif.org/ver10/events/wsdl"
TSE = "http://www.onvif.org/ver10/search/wsdl"
RECORDINGS = 1000
WAITING_PULLS = 500
PULL_USERS = 5  # each holds at most 100 subscriptions
FLOOR_CLIENTS = 4
FLOOR_SECONDS = 5
SEARCH_RUNS = 5
GOALS = {"floor_ratio_beside_waiting_pulls": 0.9, "find_events_ms_p50": 1000}


def floor_client(port, seconds, counts):
    """Anonymous GetServiceCapabilities as fast as one connection answers them."""
    body = client.envelope(f'<tev:GetServiceCapabilities xmlns:tev="{TEV}"/>')
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    answered = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        connection.request("POST", "/onvif/event_service", body, {"Content-Type": "application/soap+xml"})
        answer = connection.getresponse()
        answer.read()
        if answer.status == 200:
            answered += 1
    counts.put(answered)


def floor_per_second(port):
    counts = multiprocessing.Queue()
    clients = [multiprocessing.Process(target=floor_client, args=(port, FLOOR_SECONDS, counts))
               for _ in range(FLOOR_CLIENTS)]
    for each in clients:
        each.start()
    total = sum(counts.get(timeout=FLOOR_SECONDS + 60) for _ in clients)
    for each in clients:
        each.join()
    return total / FLOOR_SECONDS


def subscribe(daemon, user):
    """A subscription to the configuration's changes: no property, so no
    Initialized message for a pull to take at once."""
    created = daemon.call(f'<tev:CreatePullPointSubscription xmlns:tev="{TEV}" '
                          'xmlns:wsnt="http://docs.oasis-open.org/wsn/b-2"><tev:Filter><wsnt:TopicExpression '
                          'Dialect="http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet" '
                          'xmlns:tns1="http://www.onvif.org/ver10/topics">tns1:RecordingConfig//.'
                          '</wsnt:TopicExpression></tev:Filter><tev:InitialTerminationTime>PT5M'
                          '</tev:InitialTerminationTime></tev:CreatePullPointSubscription>', user,
                          path="/onvif/event_service")
    address = created.body_element().findtext(f"{{{TEV}}}SubscriptionReference/"
                                              "{http://www.w3.org/2005/08/addressing}Address")
    return address[len(daemon.base_url):]


def hold_waiting_pull(port, path, credentials):
    """A connection with a PullMessages sent that waits a minute for messages."""
    body = client.envelope(f'<tev:PullMessages xmlns:tev="{TEV}"><tev:Timeout>PT60S</tev:Timeout>'
                           '<tev:MessageLimit>10</tev:MessageLimit></tev:PullMessages>',
                           client.username_token(credentials))
    held = socket.create_connection(("127.0.0.1", port))
    held.sendall(f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/soap+xml\r\n"
                 f"Content-Length: {len(body)}\r\n\r\n".encode() + body)
    return held


def find_events_ms(daemon):
    times = []
    found = 0
    for _ in range(SEARCH_RUNS):
        started = time.monotonic()
        token = daemon.call(f'<tse:FindEvents xmlns:tse="{TSE}"><tse:StartPoint>2026-01-01T00:00:00Z'
                            '</tse:StartPoint><tse:Scope/><tse:SearchFilter/><tse:IncludeStartState>true'
                            '</tse:IncludeStartState><tse:KeepAliveTime>PT10S</tse:KeepAliveTime></tse:FindEvents>',
                            "bench0", path="/onvif/search_service").body_element().findtext(f"{{{TSE}}}SearchToken")
        results = daemon.call(f'<tse:GetEventSearchResults xmlns:tse="{TSE}"><tse:SearchToken>{token}'
                              '</tse:SearchToken></tse:GetEventSearchResults>', "bench0",
                              path="/onvif/search_service")
        times.append((time.monotonic() - started) * 1000)
        found = len(results.body_element().findall(f".//{{{client.TT}}}Result"))
    return statistics.median(times), found


def main():
    clips = Clips()
    root = DeviceRoot()
    try:
        clips.install(root)
        for index in range(PULL_USERS):
            root.add_user(f"bench{index}", "User")
        root.write(RECORDINGS_CONF, recordings_conf({
            f"Recording-{n}": {"Source": f"Camera-{n % 16}", "File": f"{MEDIA_DIR}/front.mp4",
                               "StartTime": f"2026-12-{1 + n // 96:02d}T{(n % 96) // 4:02d}:{(n % 4) * 15:02d}:00Z"}
            for n in range(RECORDINGS)}))
        daemon = Daemon(root, extra_args=("--max-connections", "1024", "--max-connections-per-address", "1024"))
        daemon.start()
        port = int(daemon.base_url.rsplit(":", 1)[1])
        try:
            alone = floor_per_second(port)
            held = []
            for index in range(WAITING_PULLS):
                user = f"bench{index % PULL_USERS}"
                held.append(hold_waiting_pull(port, subscribe(daemon, user), root.credentials(user)))
            time.sleep(1)
            beside = floor_per_second(port)
            # A pull answered already (a fault, say) would not be waiting.
            answered_early = len(select.select(held, [], [], 0)[0])
            for each in held:
                each.close()
            search_ms, results = find_events_ms(daemon)
        finally:
            daemon.stop()
    finally:
        root.cleanup()
        clips.cleanup()
    report = {"floor_per_second": alone, "floor_per_second_beside_waiting_pulls": beside,
              "floor_ratio_beside_waiting_pulls": beside / alone if alone else 0.0,
              "waiting_pulls": WAITING_PULLS, "pulls_answered_before_their_time": answered_early,
              "find_events_ms_p50": search_ms,
              "find_events_results": results, "recordings": RECORDINGS, "goals": GOALS}
    print(f"{'events':<44}{'measured':>12}{'goal':>10}")
    print(f"{'floor/s alone':<44}{alone:>12.0f}")
    print(f"{'floor/s beside ' + str(WAITING_PULLS) + ' waiting pulls':<44}{beside:>12.0f}")
    print(f"{'waiting pulls answered before their time':<44}{answered_early:>12}{'0':>10}")
    print(f"{'ratio':<44}{report['floor_ratio_beside_waiting_pulls']:>12.2f}{'>= 0.9':>10}")
    print(f"{'FindEvents + results, ' + str(RECORDINGS) + ' recordings (ms p50)':<44}{search_ms:>12.1f}"
          f"{'<= 1000':>10}")
    print(f"{'events found':<44}{results:>12}")
    with open(JSON_OUT, "w") as stream:
        json.dump(report, stream, indent=2)


if __name__ == "__main__":
    main()
