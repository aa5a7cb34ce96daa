#!/usr/bin/env python3
"""The recordings case of `make bench`: wsd of this build on a temporary
device root with RECORDINGS distinct small MP4 recordings (one clip made with
GStreamer, copied with a number of its own in a trailing "free" box), on
loopback. Measures, beside the goals:

- SIGTERM while the index is being learnt cold and a GetRecordingSummary is
  under way: how long wsd takes to end;
- the cold index build: start to every recording answered with its track;
- GetRecordingSummary p50, GetRecordings, FindRecordings with every page of
  results and EndSearch, each once the index is learnt;
- wsd's memory per recording (resident size beside that of 3 recordings);
- a restart: start to the first GetRecordingSummary and the first
  GetRecordings answered, and whether anything was examined again.

Each timed call's limit is CALL_SECONDS, so a build that does not scale is
reported as timed out rather than waited for. Prints a table and writes the
same as JSON.

usage: recordings_bench.py WSD PLUGIN JSON_OUT [RECORDINGS]"""

import http.client
import json
import os
import subprocess
import threading
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.dont_write_bytecode = True

WSD, PLUGIN, JSON_OUT = sys.argv[1:4]
RECORDINGS = int(sys.argv[4]) if len(sys.argv) > 4 else 10000
os.environ.setdefault("ZOZ_WSD", WSD)
os.environ.setdefault("ZOZ_PLUGIN", PLUGIN)
os.environ.setdefault("ZOZ_TOOLS", os.path.join(HERE, "..", "..", "tools"))
os.environ.setdefault("ZOZ_DEVICE_ROOT", os.path.join(HERE, "..", "..", "examples", "device-root"))

from device import RECORDINGS_CONF, Daemon, DeviceRoot, client  # noqa: E402
from recordings_media import Clips, MEDIA_DIR, install_many, recordings_conf  # noqa: E402

TRC = "http://www.onvif.org/ver10/recording/wsdl"
TSE = "http://www.onvif.org/ver10/search/wsdl"
TT = client.TT
CALL_SECONDS = 120
COLD_SECONDS = int(os.environ.get("RECORDINGS_BENCH_COLD_SECONDS", "600"))
SUMMARY_CALLS = 200
RUNS = 3
PAGE = 1000
INDEX = "/var/lib/wsd/media-index"
GOALS = {"summary_ms_p50": 1.0, "find_all_pages_ms": 200.0, "get_recordings_ms": 300.0, "cold_build_s": 60.0,
         "restart_first_answer_s": 1.0, "bytes_per_recording": 2048.0, "sigterm_while_learning_s": 1.0}

SUMMARY = f'<tse:GetRecordingSummary xmlns:tse="{TSE}"/>'
GET_RECORDINGS = f'<trc:GetRecordings xmlns:trc="{TRC}"/>'


def call(daemon, body, path):
    """The answer's body element, or None when it took past CALL_SECONDS."""
    try:
        answer = client.call(daemon.base_url + path, body, daemon.root.credentials("bench"), timeout=CALL_SECONDS)
    except (client.ClientError, OSError):
        return None
    return answer.body_element() if answer.fault is None else None


def timed(daemon, body, path):
    """Milliseconds until the whole answer has arrived (not parsed), and its body element."""
    data = client.envelope(body, client.username_token(daemon.root.credentials("bench")))
    host, port = daemon.base_url.rsplit("/", 1)[1].rsplit(":", 1)
    connection = http.client.HTTPConnection(host, int(port), timeout=CALL_SECONDS)
    try:
        began = time.monotonic()
        connection.request("POST", path, data, {"Content-Type": "application/soap+xml"})
        answer = connection.getresponse()
        raw = answer.read()
        ms = (time.monotonic() - began) * 1000
    except (TimeoutError, OSError):
        return None, None
    finally:
        connection.close()
    parsed = client.read_answer(answer.status, answer.getheader("Content-Type", ""), raw)
    return ms, (parsed.body_element() if parsed.fault is None else None)


def tracks_answered(daemon):
    element = call(daemon, GET_RECORDINGS, "/onvif/recording_service")
    if element is None:
        return -1
    return len(element.findall(f".//{{{TT}}}Track"))


def find_all_pages(daemon):
    """FindRecordings over everything, every page of results, EndSearch: the
    ms of the calls (answers arrived, not parsed) and recordings found."""
    spent, found = timed(daemon, f'<tse:FindRecordings xmlns:tse="{TSE}"><tse:Scope/><tse:KeepAliveTime>PT30S'
                                 '</tse:KeepAliveTime></tse:FindRecordings>', "/onvif/search_service")
    if found is None:
        return None, 0
    token = found.findtext(f"{{{TSE}}}SearchToken")
    total = 0
    while True:
        ms, page = timed(daemon, f'<tse:GetRecordingSearchResults xmlns:tse="{TSE}"><tse:SearchToken>{token}'
                                 f'</tse:SearchToken><tse:MaxResults>{PAGE}</tse:MaxResults>'
                                 '</tse:GetRecordingSearchResults>', "/onvif/search_service")
        if page is None:
            return None, total
        spent += ms
        total += len(page.findall(f".//{{{TT}}}RecordingInformation"))
        if page.findtext(f".//{{{TT}}}SearchState") == "Completed":
            break
    ms, _ = timed(daemon, f'<tse:EndSearch xmlns:tse="{TSE}"><tse:SearchToken>{token}</tse:SearchToken>'
                          '</tse:EndSearch>', "/onvif/search_service")
    return spent + (ms or 0), total


def resident_bytes(daemon):
    with open(f"/proc/{daemon.process.pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


def stop_seconds(daemon):
    """None when it did not end within the tests' guard (it is killed then)."""
    began = time.monotonic()
    try:
        daemon.stop()
    except subprocess.TimeoutExpired:
        return None
    return time.monotonic() - began


def small_daemon_bytes(clips):
    """Resident size of wsd with 3 recordings, answered once."""
    root = DeviceRoot()
    try:
        clips.install(root)
        root.add_user("bench", "User")
        root.write(RECORDINGS_CONF, recordings_conf({
            f"Recording-{n}": {"File": f"{MEDIA_DIR}/front.mp4", "StartTime": "2026-12-24T08:00:00Z"}
            for n in range(3)}))
        daemon = Daemon(root)
        daemon.start()
        try:
            call(daemon, GET_RECORDINGS, "/onvif/recording_service")
            return resident_bytes(daemon)
        finally:
            daemon.stop()
    finally:
        root.cleanup()


def measure(root):
    report = {}
    # SIGTERM while the cold index is learnt, a GetRecordingSummary under way.
    daemon = Daemon(root)
    daemon.start()
    asking = threading.Thread(target=call, args=(daemon, SUMMARY, "/onvif/search_service"), daemon=True)
    asking.start()
    time.sleep(3)
    report["sigterm_while_learning_s"] = stop_seconds(daemon)
    index = root.host_path(INDEX)
    if os.path.exists(index):
        os.remove(index)

    # The cold build.
    daemon = Daemon(root)
    began = time.monotonic()
    daemon.start()
    try:
        answered = 0
        while time.monotonic() - began < COLD_SECONDS:
            answered = tracks_answered(daemon)
            if answered == RECORDINGS:
                break
            time.sleep(1)
        report["cold_build_s"] = time.monotonic() - began if answered == RECORDINGS else None
        report["cold_recordings_learnt"] = answered
        if report["cold_build_s"] is None:
            # Not learnt in time: nothing else would answer in time either.
            return report
        summaries = []
        for _ in range(SUMMARY_CALLS):
            ms, element = timed(daemon, SUMMARY, "/onvif/search_service")
            if element is None:
                summaries = None
                break
            summaries.append(ms)
        report["summary_ms_p50"] = statistics.median(summaries) if summaries else None
        element = call(daemon, SUMMARY, "/onvif/search_service")
        report["summary_count"] = int(element.findtext(f".//{{{TT}}}NumberRecordings")) if element is not None else None
        get_times = [timed(daemon, GET_RECORDINGS, "/onvif/recording_service")[0] for _ in range(RUNS)]
        report["get_recordings_ms"] = statistics.median(get_times) if None not in get_times else None
        pages = [find_all_pages(daemon) for _ in range(RUNS)]
        report["find_all_pages_ms"] = statistics.median(p[0] for p in pages) if all(p[0] for p in pages) else None
        report["find_results"] = pages[-1][1]
        report["resident_bytes_after_answers"] = resident_bytes(daemon)
    finally:
        report["stop_s"] = stop_seconds(daemon)

    # The restart.
    kept_before = os.stat(index).st_mtime_ns if os.path.exists(index) else None
    daemon = Daemon(root)
    began = time.monotonic()
    daemon.start()
    try:
        first = call(daemon, SUMMARY, "/onvif/search_service")
        report["restart_first_answer_s"] = time.monotonic() - began if first is not None else None
        # What is kept, before large answers leave their memory to malloc.
        report["resident_bytes"] = resident_bytes(daemon)
        report["restart_tracks"] = tracks_answered(daemon)
        report["restart_get_recordings_s"] = time.monotonic() - began
        time.sleep(6)  # past the index's next keeping
    finally:
        daemon.stop()
    report["restart_examined_again"] = (not os.path.exists(index)) or os.stat(index).st_mtime_ns != kept_before
    return report


def show(value, form):
    return "timed out" if value is None else format(value, form)


def main():
    clips = Clips()
    root = DeviceRoot()
    try:
        root.add_user("bench", "User")
        clips.install(root)
        root.write(RECORDINGS_CONF, install_many(root, clips.path_of("back.mp4"), RECORDINGS))
        report = measure(root)
        small = small_daemon_bytes(clips)
    finally:
        root.cleanup()
        clips.cleanup()
    report["recordings"] = RECORDINGS
    for kept, per in (("resident_bytes", "bytes_per_recording"),
                      ("resident_bytes_after_answers", "bytes_per_recording_after_answers")):
        report[per] = (report[kept] - small) / RECORDINGS if report.get(kept) and RECORDINGS else None
    report["goals"] = GOALS
    rows = [
        ("SIGTERM while learning cold (s)", "sigterm_while_learning_s", ".2f", "<= 1"),
        ("cold index build (s)", "cold_build_s", ".1f", "<= 60"),
        ("GetRecordingSummary p50 (ms)", "summary_ms_p50", ".2f", "<= 1"),
        ("GetRecordings (ms)", "get_recordings_ms", ".1f", "<= 300"),
        (f"FindRecordings, pages of {PAGE}, EndSearch (ms)", "find_all_pages_ms", ".1f", "<= 200"),
        ("memory per recording, restarted (bytes)", "bytes_per_recording", ".0f", "<= 2048"),
        ("  the same after the answers above (bytes)", "bytes_per_recording_after_answers", ".0f", ""),
        ("restart: first answer (s)", "restart_first_answer_s", ".2f", "<= 1"),
        ("restart: GetRecordings answered (s)", "restart_get_recordings_s", ".2f", ""),
        ("SIGTERM once learnt (s)", "stop_s", ".2f", ""),
    ]
    print(f"{'recordings, ' + str(RECORDINGS) + ' of them':<48}{'measured':>12}{'goal':>10}")
    for name, key, form, goal in rows:
        print(f"{name:<48}{show(report.get(key), form):>12}{goal:>10}")
    print(f"{'answered: recordings, tracks, search results':<48}"
          f"{report.get('summary_count')}, {report['cold_recordings_learnt']}, {report.get('find_results')}")
    print(f"{'examined again after the restart':<48}{str(report.get('restart_examined_again')):>12}"
          f"{'False':>10}")
    with open(JSON_OUT, "w") as stream:
        json.dump(report, stream, indent=2)


if __name__ == "__main__":
    main()
