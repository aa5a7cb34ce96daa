"""onvif-replay's recordings and play commands against wsd and rtspd with a
recording made here: the spans it lists, the frames ffprobe decodes through
play --probe over RTSP and through wsd's HTTP tunnel, where --from starts,
the failures, and that the password never reaches the player's command line
or environment."""

import datetime
import json
import os
import shutil
import subprocess
import unittest
import urllib.parse

from device import GUARD_SECONDS
from recording_media import FRAME_RATE
from replay_stream import RECORDING_SECONDS, START, ReplayTestCase
from test_client import CommandRunner

FRAMES = FRAME_RATE * RECORDING_SECONDS
# A password that means something in a URI, a concat list and printf alike.
ODD_PASSWORD = "p@ss:w/rd%s'x?#"
# The device's times come from the media: within a frame of the clip's length.
SLACK = datetime.timedelta(seconds=0.1)


def utc(text):
    return datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))


def at(seconds):
    """The recording time seconds after the first frame, as --from takes it."""
    return (START + datetime.timedelta(seconds=seconds)).strftime("%Y-%m-%dT%H:%M:%S.%fZ")


class ReplayCommands(CommandRunner, ReplayTestCase):

    def prepare_root(self, root):
        super().prepare_root(root)
        root.levels["odd"] = "User"
        root.passwords["odd"] = ODD_PASSWORD
        root.write_users()

    def wrapped_player(self, name="ffprobe"):
        """A folder for PATH whose player records its command line and
        environment (as ps and /proc show them) before running the real one."""
        folder = os.path.join(self.root.scratch, "player")
        os.makedirs(folder)
        self.player_log = os.path.join(folder, "seen")
        wrapper = os.path.join(folder, name)
        with open(wrapper, "w", encoding="utf-8") as stream:
            stream.write(f'#!/bin/sh\nprintf "%s\\n" "$0" "$@" > "{self.player_log}.argv"\n'
                         f'env > "{self.player_log}.environ"\nexec {shutil.which(name)} "$@"\n')
        os.chmod(wrapper, 0o755)
        return folder

    def assertPlayerSawNoSecret(self, password):
        seen = ""
        for part in ("argv", "environ"):
            with open(f"{self.player_log}.{part}", encoding="utf-8") as stream:
                seen += stream.read()
        self.assertIn("pipe:0", seen)
        for form in (password, urllib.parse.quote(password, safe="")):
            self.assertNotIn(form, seen)

    def probe(self, *arguments, options=(), env=None):
        completed = self.run_command("play", "Recording-1", "--probe", *arguments, user="odd",
                                     options=options, env=env)
        self.assertEqual(completed.returncode, 0, completed.stderr)
        [stream] = json.loads(completed.stdout)["streams"]
        self.assertEqual((stream["codec_name"], stream["width"], stream["height"]), ("h264", 320, 240))
        return int(stream["nb_read_frames"])

    def test_recordings_lists_each_token_with_the_span_of_its_media(self):
        for options in ((), ("--digest",)):
            with self.subTest(options=options):
                completed = self.run_command("recordings", user="viewer", options=options)
                self.assertEqual((completed.returncode, completed.stderr), (0, ""))
                rows = [line.split("\t") for line in completed.stdout.splitlines()]
                self.assertEqual([row[0] for row in rows], ["Recording-1", "Recording-2", "Recording-3"])
                token, earliest, latest, source, tracks, content = rows[0]
                self.assertEqual((utc(earliest), source, tracks, content),
                                 (START, "Camera-1", "VideoTrack(Video)", ""))
                end = START + datetime.timedelta(seconds=RECORDING_SECONDS)
                self.assertLessEqual(abs(utc(latest) - end), SLACK, latest)
                # Recordings without media: listed, with neither span nor tracks.
                self.assertEqual([row[1:3] + row[4:5] for row in rows[1:]], [["-", "-", "-"]] * 2)
                self.assertEqual(rows[1][3], "Camera-2")

    def test_recordings_needs_a_user(self):
        completed = self.run_command("recordings")
        self.assertEqual((completed.returncode, completed.stdout), (1, ""))
        self.assertTrue(completed.stderr.startswith("fault: env:Sender / ter:NotAuthorized\n"),
                        completed.stderr)

    def test_play_probe_decodes_the_recording_from_where_it_is_told(self):
        cases = [
            # (client options, play options, frames): --from plays from the
            # key frame before it, one a second.
            ((), (), FRAMES),
            ((), ("--protocol", "HTTP"), FRAMES),
            ((), ("--from", at(2)), FRAMES - 2 * FRAME_RATE),
            ((), ("--protocol", "HTTP", "--from", at(1.5)), FRAMES - FRAME_RATE),
            (("--digest",), ("--from", at(1)), FRAMES - FRAME_RATE),
        ]
        wrapped = self.wrapped_player()
        for options, play_options, frames in cases:
            with self.subTest(options=options, play=play_options):
                self.assertEqual(self.probe(*play_options, options=options,
                                            env={"PATH": f"{wrapped}:{os.environ['PATH']}"}), frames)
                self.assertPlayerSawNoSecret(ODD_PASSWORD)

    def test_failures_are_told_with_their_own_status(self):
        no_player = os.path.join(self.root.scratch, "empty")
        os.makedirs(no_player)
        cases = [
            ("unknown token", ("play", "Recording-9", "--probe"), "odd", {}, 1,
             "fault: env:Sender / ter:InvalidArgVal / ter:NoRecording\n"),
            ("wrong password", ("play", "Recording-1", "--probe"), "odd",
             {"E2E_PASSWORD": "not the password"}, 1, "fault: env:Sender / ter:NotAuthorized\n"),
            ("no player", ("play", "Recording-1", "--probe"), "odd", {"PATH": no_player}, 4,
             "onvif-replay: cannot run ffprobe (No such file or directory)"),
            # rtspd has nothing to play (404): the player's own words, the password hidden.
            ("no media", ("play", "Recording-2", "--probe"), "odd", {}, 4,
             "Impossible to open 'rtsp://odd:***@127.0.0.1:"),
            ("before the recording", ("play", "Recording-1", "--probe", "--from", at(-1)), "odd", {}, 2,
             "is outside Recording-1"),
            ("after the recording", ("play", "Recording-1", "--probe", "--from", at(RECORDING_SECONDS)),
             "odd", {}, 2, "is outside Recording-1"),
            ("no span", ("play", "Recording-2", "--probe", "--from", at(0)), "odd", {}, 2,
             "Recording-2 has no recorded data"),
            ("no time zone", ("play", "Recording-1", "--from", "2026-12-24T08:00:01"), "odd", {}, 2,
             "--from needs an xsd:dateTime with a time zone"),
            ("no user", ("play", "Recording-1"), None, {}, 2, "play needs --user"),
        ]
        for case, arguments, user, env, status, told in cases:
            with self.subTest(case):
                if "E2E_PASSWORD" in env:
                    options = ["--user", user, "--password-env", "E2E_PASSWORD"]
                    completed = self.run_command(*arguments, options=options, env=env)
                else:
                    completed = self.run_command(*arguments, user=user, env=env)
                self.assertEqual(completed.returncode, status, completed.stderr)
                self.assertNotIn("streams", completed.stdout)
                self.assertIn(told, completed.stderr)
                self.assertNotIn(urllib.parse.quote(ODD_PASSWORD, safe=""), completed.stderr)

    def test_print_gives_a_command_that_plays_without_holding_the_password(self):
        password_file = os.path.join(self.root.scratch, "password")
        with open(password_file, "w", encoding="utf-8") as stream:
            stream.write(ODD_PASSWORD + "\n")
        secret = {"--password-env": ["--password-env", "E2E_PASSWORD"],
                  "--password-file": ["--password-file", password_file]}
        for way, options in secret.items():
            with self.subTest(way):
                completed = self.run_command("play", "Recording-1", "--probe", "--print", "--from", at(2),
                                             options=["--user", "odd", *options],
                                             env={"E2E_PASSWORD": ODD_PASSWORD})
                self.assertEqual(completed.returncode, 0, completed.stderr)
                self.assertNotIn(urllib.parse.quote(ODD_PASSWORD, safe=""), completed.stdout)
                self.assertIn("| ffprobe ", completed.stdout)
                played = subprocess.run(["sh", "-c", completed.stdout], capture_output=True, text=True,
                                        env=dict(os.environ, E2E_PASSWORD=ODD_PASSWORD),
                                        timeout=GUARD_SECONDS)
                self.assertEqual(played.returncode, 0, played.stderr)
                [stream] = json.loads(played.stdout)["streams"]
                self.assertEqual(int(stream["nb_read_frames"]), FRAMES - 2 * FRAME_RATE)


if __name__ == "__main__":
    unittest.main()
