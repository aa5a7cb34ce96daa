#!/usr/bin/env python3
"""The recorder case of `make bench`: recorderd of this build recording a
live 1080p camera (tools/demo-camera, H.264 at about 6 Mbit/s, one encoder
shared by every session) on loopback, with 1 and with 32 jobs at once.
Measures recorderd's CPU and resident memory per job beside the goals,
prints a table and writes the same as JSON.

usage: recorder_bench.py RECORDERD TOOLS JSON_OUT"""

import configparser
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.dont_write_bytecode = True

from process_usage import cpu_seconds, resident_bytes  # noqa: E402

JOB_COUNTS = (1, 32)
CONNECT_SECONDS = 60
WARM_UP_SECONDS = 3
MEASURE_SECONDS = 10
GOALS = {"cpu_percent_per_job": 1.0, "memory_mib_per_job": 4.0}


def start_camera(tools):
    camera = subprocess.Popen([os.path.join(tools, "demo-camera"), "--port", "0", "--size", "1920x1080",
                               "--kbps", "6000"], stdout=subprocess.PIPE, text=True)
    line = camera.stdout.readline()
    if not line.startswith("serving "):
        camera.kill()
        raise RuntimeError("the camera did not start")
    return camera, line.split()[1]


def prepare_root(root, uri, jobs):
    onvif = os.path.join(root, "etc", "ws", "onvif")
    os.makedirs(onvif)
    with open(os.path.join(onvif, "receivers.conf"), "w") as stream:
        stream.write(f"[Receiver_1]\nMode=AlwaysConnect\nMediaUri={uri}\nStream=RTP-Unicast\nProtocol=RTSP\n"
                     "User=\nPassword=\nAutoCreated=false\n")
    os.chmod(os.path.join(onvif, "receivers.conf"), 0o600)
    with open(os.path.join(onvif, "recordings.conf"), "w") as stream:
        for index in range(jobs):
            stream.write(f"[Recording_{index}]\nSource=bench\nDescription=bench\nMaximumRetentionTime=PT1M\n")
    with open(os.path.join(onvif, "recording_jobs.conf"), "w") as stream:
        for index in range(jobs):
            stream.write(f"[RecordingJob_{index}]\nRecording=Recording_{index}\nMode=Active\nPriority=1\n"
                         "Receiver=Receiver_1\nAutoCreatedReceiver=false\nSourceTag=video\n")


def connected_jobs(root):
    parser = configparser.ConfigParser(interpolation=None)
    parser.read(os.path.join(root, "var", "lib", "ws", "recorder", "state.conf"))
    return sum(1 for name in parser.sections() if parser[name].get("ReceiverState") == "Connected")


def jobs_case(recorderd, scratch, uri, jobs, idle_bytes):
    root = os.path.join(scratch, f"root-{jobs}")
    prepare_root(root, uri, jobs)
    with open(os.path.join(scratch, f"recorderd-{jobs}.log"), "w") as log:
        process = subprocess.Popen([recorderd, "--root", root], stdout=log, stderr=subprocess.STDOUT)
        try:
            deadline = time.monotonic() + CONNECT_SECONDS
            while connected_jobs(root) < jobs:
                if time.monotonic() > deadline:
                    raise RuntimeError(f"only {connected_jobs(root)} of {jobs} jobs connected")
                time.sleep(0.2)
            time.sleep(WARM_UP_SECONDS)
            cpu_before, wall_before = cpu_seconds(process.pid), time.monotonic()
            time.sleep(MEASURE_SECONDS)
            cpu = cpu_seconds(process.pid) - cpu_before
            wall = time.monotonic() - wall_before
            resident = resident_bytes(process.pid)
        finally:
            process.terminate()
            process.wait(timeout=30)
    return {"jobs": jobs, "cpu_percent_per_job": 100 * cpu / wall / jobs,
            "memory_mib_per_job": (resident - idle_bytes) / jobs / 2**20,
            "resident_mib": resident / 2**20}


def idle_resident(recorderd, scratch):
    """recorderd's resident memory with no job, for the per-job figures."""
    root = os.path.join(scratch, "root-idle")
    os.makedirs(root)
    with open(os.path.join(scratch, "recorderd-idle.log"), "w") as log:
        process = subprocess.Popen([recorderd, "--root", root], stdout=log, stderr=subprocess.STDOUT)
        try:
            time.sleep(WARM_UP_SECONDS)
            return resident_bytes(process.pid)
        finally:
            process.terminate()
            process.wait(timeout=30)


def main():
    if len(sys.argv) != 4:
        print(__doc__.rsplit("\n", 1)[-1], file=sys.stderr)
        return 2
    recorderd, tools, json_out = sys.argv[1:]
    with tempfile.TemporaryDirectory(prefix="zoz-recorder-bench-") as scratch:
        camera, uri = start_camera(tools)
        try:
            idle = idle_resident(recorderd, scratch)
            cases = [jobs_case(recorderd, scratch, uri, jobs, idle) for jobs in JOB_COUNTS]
        finally:
            camera.terminate()
            camera.wait(timeout=30)
    report = {"idle_resident_mib": idle / 2**20, "cases": cases, "goals": GOALS}
    print(f"{'recorder (recorderd, 1080p ~6 Mbit/s, TCP)':44} {'measured':>10} {'goal':>8}")
    print(f"{'resident with no job (MiB)':44} {report['idle_resident_mib']:10.1f}")
    for case in cases:
        print(f"{'CPU per job, %d job(s) (%% core)' % case['jobs']:44} "
              f"{case['cpu_percent_per_job']:10.2f} {GOALS['cpu_percent_per_job']:8}")
        print(f"{'memory per job, %d job(s) (MiB)' % case['jobs']:44} "
              f"{case['memory_mib_per_job']:10.2f} {GOALS['memory_mib_per_job']:8}")
    with open(json_out, "w") as stream:
        json.dump(report, stream, indent=2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
