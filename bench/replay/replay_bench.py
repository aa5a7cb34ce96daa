#!/usr/bin/env python3
"""The replay case of `make bench`: rtspd of this build on a temporary device
root with a 1080p recording (H.264, about 6 Mbit/s), on loopback. Measures the
time from PLAY to the first RTP packet, and the server's CPU and resident
memory per session at 1x with 1 and 32 sessions over TCP, bulk export
beside a plain file-to-TCP copy (export_case.py), admission at capacity
(admission_case.py) and the cost per session beside a bare gst-rtsp-server
(library_case.py); prints a table beside the goals and
writes the same as JSON.

usage: replay_bench.py RTSPD JSON_OUT"""

import json
import os
import secrets
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.dont_write_bytecode = True

from admission_case import GOAL_DELIVERY_RATE, GOAL_NEWCOMERS_REFUSED, admission_case  # noqa: E402
from export_case import export_case, make_export_recording  # noqa: E402
from library_case import library_case  # noqa: E402
from recording_media import free_port, make_recording  # noqa: E402
from session_load import play, sessions_case  # noqa: E402

RECORDING_SECONDS = 40
LATENCY_SAMPLES = 20
SESSION_COUNTS = (1, 32)
GOALS = {"first_packet_ms_p50": 50, "cpu_percent_per_session": 1.0, "memory_mib_per_session": 2.0}
# Connections rtspd keeps, from one address and user: room for every case.
CONNECTIONS = 1024


def prepare_root(root, port, password):
    os.makedirs(os.path.join(root, "etc", "rtsp"))
    os.makedirs(os.path.join(root, "etc", "ws", "onvif"))
    os.makedirs(os.path.join(root, "var", "recordings"))
    with open(os.path.join(root, "etc", "rtsp", "rtsp.conf"), "w") as stream:
        stream.write(f"[Network.RTSP]\nPort={port}\n")
    with open(os.path.join(root, "etc", "ws", "onvif", "recordings.conf"), "w") as stream:
        stream.write("[Bench]\nFile=/var/recordings/bench.mp4\nStartTime=2026-12-24T08:00:00Z\n"
                     "[Export]\nFile=/var/recordings/export.mp4\nStartTime=2026-12-25T08:00:00Z\n")
    users = os.path.join(root, "etc", "ws", "users.conf")
    with open(os.open(users, os.O_WRONLY | os.O_CREAT, 0o600), "w") as stream:
        stream.write(f"[bench]\nLevel=User\nPassword={password}\n")
    make_recording(os.path.join(root, "var", "recordings", "bench.mp4"), RECORDING_SECONDS,
                   1920, 1080, bitrate_kbps=6000)
    make_export_recording(os.path.join(root, "var", "recordings", "export.mp4"))


def start_rtspd(rtspd, root, stderr, prefix=()):
    # Every session is the one bench user's, from 127.0.0.1.
    process = subprocess.Popen([*prefix, rtspd, "--root", root, "--max-connections", str(CONNECTIONS),
                                "--max-connections-per-address", str(CONNECTIONS),
                                "--max-sessions-per-user", str(CONNECTIONS)],
                               stdout=subprocess.PIPE, stderr=stderr, stdin=subprocess.DEVNULL)
    line = process.stdout.readline().decode()
    if not line.startswith("listening on rtsp://"):
        process.kill()
        raise RuntimeError(f"rtspd did not start: {line!r}")
    return process


def first_packet_ms(port, password, uri):
    samples = []
    for _ in range(LATENCY_SAMPLES):
        with play(port, "bench", password, uri) as connection:
            started = time.perf_counter()
            if connection.request("PLAY", uri).status != 200:
                raise RuntimeError("PLAY failed")
            connection.read_packet()
            samples.append((time.perf_counter() - started) * 1000)
    return samples


def main():
    if len(sys.argv) != 3:
        print(__doc__.rsplit("\n", 1)[-1], file=sys.stderr)
        return 2
    rtspd, json_out = sys.argv[1:]
    with tempfile.TemporaryDirectory(prefix="zoz-replay-bench-") as scratch:
        root = os.path.join(scratch, "root")
        port, password = free_port(), secrets.token_urlsafe(15)
        print("replay_bench: making a 1080p recording", file=sys.stderr)
        prepare_root(root, port, password)
        uri = (f"rtsp://127.0.0.1:{port}/onvif-media/record/play.zel"
               "?onvifreplayid=Bench&session_timeout=60")
        with open(os.path.join(scratch, "rtspd.stderr"), "wb") as stderr:
            process = start_rtspd(rtspd, root, stderr)
            try:
                latencies = first_packet_ms(port, password, uri)
                cases = [sessions_case(process.pid, port, "bench", password, uri, count)
                         for count in SESSION_COUNTS]
                export = export_case(port, password, uri.replace("=Bench", "=Export"),
                                     os.path.join(root, "var", "recordings", "export.mp4"))
            finally:
                process.terminate()
                process.wait(timeout=30)
        admission_stderr = os.path.join(scratch, "rtspd-admission.stderr")
        with open(admission_stderr, "wb") as stderr:
            admission = admission_case(lambda prefix: start_rtspd(rtspd, root, stderr, prefix),
                                       port, password, uri, admission_stderr, 30)
        with open(os.path.join(scratch, "rtspd-library.stderr"), "wb") as stderr:
            library = library_case(lambda prefix: start_rtspd(rtspd, root, stderr, prefix), port, password, uri,
                                   os.path.join(root, "var", "recordings", "bench.mp4"))
    report = {"first_packet_ms_p50": statistics.median(latencies),
              "first_packet_ms_max": max(latencies), "sessions": cases, "goals": GOALS,
              "export": export, "admission": admission, "library": library}
    print(f"{'replay (rtspd, 1080p ~6 Mbit/s, TCP)':44} {'measured':>10} {'goal':>8}")
    print(f"{'PLAY to first RTP, p50 (ms)':44} {report['first_packet_ms_p50']:10.1f} "
          f"{GOALS['first_packet_ms_p50']:8}")
    print(f"{'PLAY to first RTP, max (ms)':44} {report['first_packet_ms_max']:10.1f}")
    for case in cases:
        print(f"{'CPU per session at 1x, %d session(s) (%% core)' % case['sessions']:44} "
              f"{case['cpu_percent_per_session']:10.2f} {GOALS['cpu_percent_per_session']:8}")
        print(f"{'memory per session, %d session(s) (MiB)' % case['sessions']:44} "
              f"{case['memory_mib_per_session']:10.2f} {GOALS['memory_mib_per_session']:8}")
    title = f"bulk export, Rate-Control: no ({export['file_mb']:.0f} MB, 1080p)"
    print(f"{title:44} {'measured':>10} {'goal':>8}")
    for case in export["cases"]:
        count = case["sessions"]
        print(f"{'file-to-TCP copy, read+send, %d at once (MB/s)' % count:44} {case['copy_mb_per_s']:10.0f}")
        print(f"{'file-to-TCP copy, sendfile, %d at once (MB/s)' % count:44} {case['sendfile_mb_per_s']:10.0f}")
        print(f"{'rtspd export, %d session(s) (MB/s)' % count:44} {case['export_mb_per_s']:10.0f}")
        print(f"{'rtspd export / copy, %d session(s)' % count:44} {case['ratio']:10.2f} {case['goal_ratio']:8}")
    if admission is None:
        print("admission at capacity: skipped, too few CPUs to keep rtspd and the load apart")
    else:
        title = f"at capacity (rtspd on {admission['server_cpus']} CPUs, default bound)"
        print(f"{title:44} {'measured':>10} {'goal':>8}")
        print(f"{'default --max-sessions':44} {admission['default_max_sessions']:10}")
        print(f"{'newcomers refused 453, of %d' % admission['newcomers']:44} "
              f"{admission['newcomers_refused_share']:10.2f} {GOAL_NEWCOMERS_REFUSED:8}")
        print(f"{'admitted delivery rate, lowest':44} {admission['delivery_rate_min']:10.3f} "
              f"{GOAL_DELIVERY_RATE:8}")
        print(f"{'admitted delivery rate, median':44} {admission['delivery_rate_median']:10.3f}")
        print(f"{'rtspd CPU meanwhile, share of its CPUs':44} {admission['server_cpu_share']:10.2f}")
    if library is None:
        print("beside a bare gst-rtsp-server: skipped, no python3-gi or too few CPUs to keep the servers apart")
    else:
        title = f"beside a bare gst-rtsp-server (on {library['server_cpus']} CPUs, 1x)"
        print(f"{title:44} {'rtspd':>10} {'bare':>8} {'ratio':>7} {'goal':>6}")
        for case in library["cases"]:
            count = case["sessions"]
            for figure, label, ratio in (("cpu_percent_per_session", "CPU per session, %d sessions (%% core)", "cpu_ratio"),
                                         ("memory_mib_per_session", "memory per session, %d sessions (MiB)",
                                          "memory_ratio")):
                print(f"{label % count:44} {case['rtspd_' + figure]:10.2f} {case['bare_' + figure]:8.2f} "
                      f"{case[ratio]:7.2f} {library['goals'][ratio]:6}")
    with open(json_out, "w") as stream:
        json.dump(report, stream, indent=2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
