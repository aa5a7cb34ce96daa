#!/usr/bin/env python3
"""A media probe that speaks media_probe --serve's protocol and answers with
the real probe, one file at a time, except that it hangs on a file whose name
holds "hang" and dies on one whose name holds "crash". Each path asked for is
appended to the file named by FAULT_PROBE_LOG, so a test sees what was
examined."""

import os
import subprocess
import sys
import time

real_probe, log = sys.argv[1], os.environ.get("FAULT_PROBE_LOG")
if sys.argv[2:] != ["--serve"]:
    sys.exit(2)
pending = b""
while True:
    chunk = os.read(0, 4096)
    if not chunk:
        break
    pending += chunk
    while b"\0" in pending:
        path, pending = pending.split(b"\0", 1)
        if log:
            with open(log, "ab") as out:
                out.write(path + b"\n")
        name = os.path.basename(path)
        if b"hang" in name:
            time.sleep(3600)
        if b"crash" in name:
            os._exit(1)
        answer = subprocess.run([real_probe, path], stdout=subprocess.PIPE, check=False).stdout
        os.write(1, answer + b"end\n")
