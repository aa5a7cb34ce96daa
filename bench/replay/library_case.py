"""The library case of the replay bench: rtspd beside a bare gst-rtsp-server
(bare_rtsp_server.py) serving the same recording, both pinned to the same
CPUs and loaded at the same time, so that what else the machine does weighs
on both alike; the load generator runs on the other CPUs. Each run starts
both servers afresh and plays one session on each first, so what a server
loads once is not counted per session; then 32 or 100 sessions play at 1x
over TCP on each. CPU and memory per session of each, the median of three
runs, and the median of rtspd's ratios to the bare server's."""

import os
import statistics
import subprocess
import sys

from recording_media import free_port
from session_load import Target, play, sessions_at_once

HERE = os.path.dirname(os.path.abspath(__file__))
SESSION_COUNTS = (32, 100)
RUNS = 3
# CPUs the servers are pinned to: room for 100 sessions of 1080p.
SERVER_CPUS = 4
GOALS = {"cpu_ratio": 1.0, "memory_ratio": 1.1}


# What the bare server imports.
GI_CHECK = "import gi; gi.require_version('GstRtspServer', '1.0'); from gi.repository import GstRtspServer"


def python_with_gi():
    """A Python that has python3-gi and gst-rtsp-server's bindings (the
    Debian one beside a private one), or None."""
    for candidate in (sys.executable, "/usr/bin/python3"):
        if os.path.exists(candidate) and subprocess.run(
                [candidate, "-c", GI_CHECK], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL).returncode == 0:
            return candidate
    return None


def split_cpus():
    usable = sorted(os.sched_getaffinity(0))
    if len(usable) < SERVER_CPUS + 2:
        return None
    return usable[:SERVER_CPUS], usable[SERVER_CPUS:]


def start_bare(python, media_path, prefix):
    port = free_port()
    process = subprocess.Popen([*prefix, python, os.path.join(HERE, "bare_rtsp_server.py"), media_path, str(port)],
                               stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    line = process.stdout.readline().decode()
    if not line.startswith("listening on rtsp://"):
        process.kill()
        raise RuntimeError(f"the bare server did not start: {line!r}")
    return process, port, line.split()[-1]


def warm_up(target):
    with play(target.port, target.user, target.password, target.uri) as connection:
        if connection.request("PLAY", target.uri).status != 200:
            raise RuntimeError("PLAY failed")
        connection.read_packet()


def measured_run(start_rtspd, rtspd_port, password, rtspd_uri, python, media_path, prefix, count):
    """One run: (rtspd's figures, the bare server's)."""
    rtspd = start_rtspd(prefix)
    bare = None
    try:
        bare, bare_port, bare_uri = start_bare(python, media_path, prefix)
        targets = [Target(rtspd.pid, rtspd_port, "bench", password, rtspd_uri),
                   Target(bare.pid, bare_port, None, None, bare_uri)]
        for target in targets:
            warm_up(target)
        return sessions_at_once(targets, count)
    finally:
        for process in (rtspd, bare):
            if process is not None:
                process.terminate()
                process.wait(timeout=30)


def library_case(start_rtspd, rtspd_port, password, rtspd_uri, media_path):
    """start_rtspd(prefix) starts rtspd; the figures, or None when there is
    no python3-gi or too few CPUs to keep the servers and the load apart."""
    python, cpus = python_with_gi(), split_cpus()
    if python is None or cpus is None:
        return None
    server_cpus, bench_cpus = cpus
    prefix = ["taskset", "--cpu-list", ",".join(map(str, server_cpus))]
    os.sched_setaffinity(0, bench_cpus)
    cases = []
    try:
        for count in SESSION_COUNTS:
            runs = {"rtspd": [], "bare": []}
            for _ in range(RUNS):
                figures = measured_run(start_rtspd, rtspd_port, password, rtspd_uri, python, media_path, prefix,
                                       count)
                for server, result in zip(("rtspd", "bare"), figures):
                    runs[server].append(result)
            case = {"sessions": count}
            for server, results in runs.items():
                for figure in ("cpu_percent_per_session", "memory_mib_per_session"):
                    case[f"{server}_{figure}"] = statistics.median(result[figure] for result in results)
            # Each run's ratio is of two servers measured over the same time.
            for ratio, figure in (("cpu_ratio", "cpu_percent_per_session"),
                                  ("memory_ratio", "memory_mib_per_session")):
                case[ratio] = statistics.median(ours[figure] / bare[figure]
                                                for ours, bare in zip(runs["rtspd"], runs["bare"]))
            cases.append(case)
    finally:
        os.sched_setaffinity(0, server_cpus + bench_cpus)
    return {"server_cpus": len(server_cpus), "cases": cases, "goals": GOALS}
