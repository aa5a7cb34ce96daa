"""The recorder's part in its published files, played by the tests: a
process of its own holds the recorder's lock for as long as it runs, as
recorderd does, and the state file is written whole (a temporary file beside
it, synced, renamed over), as recorderd writes it."""

import os
import subprocess
import sys

STATE_FOLDER = "/var/lib/ws/recorder"
STATE_CONF = f"{STATE_FOLDER}/state.conf"
LOCK = f"{STATE_FOLDER}/lock"

# Takes the lock, says so, and keeps it until its input closes or it is killed.
HOLD_LOCK = r"""
import fcntl, os, sys
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o644)
fcntl.flock(fd, fcntl.LOCK_EX)
print("locked", flush=True)
sys.stdin.read()
"""


def job_state(state, recording, receiver, receiver_state="NotConnected", error=None,
              changed="2027-01-04T22:30:00.123Z"):
    """One job's group of the state file, as a dict of its keys."""
    keys = {"State": state}
    if error is not None:
        keys["Error"] = error
    keys.update(Receiver=receiver, ReceiverState=receiver_state, Recording=recording, Changed=changed)
    return keys


class StandInRecorder:

    def __init__(self, root):
        self.root = root
        self.process = None

    def start(self):
        path = self.root.host_path(LOCK)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self.process = subprocess.Popen([sys.executable, "-c", HOLD_LOCK, path], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "locked":
            raise RuntimeError("the stand-in recorder did not take its lock")

    def stop(self):
        """Ends it as a SIGKILL would: the lock goes with the process, the
        state file stays as it was."""
        if self.process is None:
            return
        self.process.kill()
        self.process.wait(timeout=30)
        self.process.stdin.close()
        self.process.stdout.close()
        self.process = None

    def publish(self, jobs):
        """Replaces the state file with jobs: {job token: keys}."""
        self.publish_text("".join(f"[{token}]\n" + "".join(f"{key}={value}\n" for key, value in keys.items()) + "\n"
                                  for token, keys in jobs.items()))

    def publish_text(self, text):
        path = self.root.host_path(STATE_CONF)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        temporary = path + ".new"
        with open(temporary, "w") as stream:
            stream.write(text)
            stream.flush()
            os.fsync(stream.fileno())
        os.rename(temporary, path)
