"""Running FFmpeg's players on a replay URI with the client's credentials
kept off their command lines: the URI, credentials included, reaches the
player on its standard input as a one-entry concat list, which also carries
the RTSP transport and the offset to start from. Standard library only."""

import re
import shlex
import urllib.parse
from typing import BinaryIO, List, Optional, Tuple

# RTSP over TCP, over UDP for RTP, and the tunnels (HTTP, HTTPS) of a tunnelled replay URI.
PROTOCOL_WHITELIST = "pipe,rtsp,rtp,udp,tcp,http,https,tls,crypto"
PROBE_ENTRIES = "stream=codec_name,width,height,nb_read_frames"


def rtsp_location(replay_uri: str) -> Tuple[str, str]:
    """The RTSP URI a player opens for replay_uri and the RTSP transport that
    reaches it: RTP over the RTSP connection itself, or RTSP tunnelled in
    HTTP(S) to the address of an http(s):// replay URI."""
    parts = urllib.parse.urlsplit(replay_uri)
    transports = {"rtsp": "tcp", "http": "http", "https": "https"}
    if parts.scheme not in transports or not parts.hostname:
        raise ValueError(f"not a replay URI a player can open: {replay_uri}")
    return urllib.parse.urlunsplit(parts._replace(scheme="rtsp")), transports[parts.scheme]


def with_credentials(uri: str, user: str, password: str) -> str:
    """uri with user and password in its authority, each percent-encoded."""
    parts = urllib.parse.urlsplit(uri)
    quoted = f"{urllib.parse.quote(user, safe='')}:{urllib.parse.quote(password, safe='')}"
    return urllib.parse.urlunsplit(parts._replace(netloc=f"{quoted}@{parts.netloc}"))


def redacted(uri: str) -> str:
    """uri with *** in place of the password in its authority."""
    parts = urllib.parse.urlsplit(uri)
    credentials, _, host = parts.netloc.rpartition("@")
    user = credentials.split(":", 1)[0]
    return urllib.parse.urlunsplit(parts._replace(netloc=f"{user}:***@{host}"))


def _concat_quoted(text: str) -> str:
    """text as a quoted string of FFmpeg's concat lists."""
    return "'" + text.replace("'", "'\\''") + "'"


def concat_list(uri: str, transport: str, offset: Optional[float] = None) -> str:
    """The concat list that plays uri over transport, from offset seconds on:
    seeking to the entry's in point, the RTSP demuxer plays again with
    Range: npt=OFFSET- (FFmpeg sends no Range: clock=)."""
    lines = [f"file {_concat_quoted(uri)}", f"option rtsp_transport {transport}"]
    if offset is not None:
        lines.append(f"inpoint {offset:.3f}")
    return "".join(line + "\n" for line in lines)


def player_command(probe: bool) -> List[str]:
    """ffplay, or with probe ffprobe counting the frames it decodes (JSON on
    standard output), reading the concat list from standard input."""
    if probe:
        head = ["ffprobe", "-v", "error", "-count_frames",
                "-show_entries", PROBE_ENTRIES, "-of", "json"]
    else:
        head = ["ffplay", "-hide_banner"]
    return head + ["-f", "concat", "-safe", "0", "-protocol_whitelist", PROTOCOL_WHITELIST,
                   "-i", "pipe:0"]


def shell_command(command: List[str], concat_text: str, marker: str,
                  password_expression: str) -> str:
    """A shell pipeline feeding command the concat list concat_text, whose
    password is marker: printf puts in its place what the shell word
    password_expression yields, so the printed text holds no password."""
    template = concat_text.replace("\\", "\\\\").replace("%", "%%").replace(marker, "%s")
    template = template.replace("\n", "\\n")
    return (f"printf {shlex.quote(template)} {password_expression} | "
            + " ".join(shlex.quote(word) for word in command))


def password_expression(variable: Optional[str] = None, path: Optional[str] = None) -> str:
    """A shell word that yields the percent-encoded password held by the
    environment variable, or by the first line of the file at path."""
    if variable is not None:
        read, argument = "os.environ[sys.argv[1]]", variable
    else:
        read, argument = 'open(sys.argv[1]).readline().rstrip("\\r\\n")', path
    program = f'import os, sys, urllib.parse as u; print(u.quote({read}, safe=""))'
    return f'"$(python3 -c {shlex.quote(program)} {shlex.quote(argument)})"'


_LINE_END = re.compile(rb"[\r\n]")


def copy_redacted(source: BinaryIO, target: BinaryIO, shown: str, secret: str) -> None:
    """Copies source to target line by line (lines end at CR or LF, as a
    player's progress lines do), with shown in place of each secret."""
    pending = b""
    secret_bytes, shown_bytes = secret.encode(), shown.encode()
    while True:
        chunk = source.read1(4096)
        pending += chunk
        *lines, pending = _split_lines(pending)
        for line in lines:
            target.write(line.replace(secret_bytes, shown_bytes))
        target.flush()
        if not chunk:
            target.write(pending.replace(secret_bytes, shown_bytes))
            target.flush()
            return


def _split_lines(data: bytes) -> List[bytes]:
    """data cut after each CR or LF; the last part is what no line end closed yet."""
    parts, start = [], 0
    for end in _LINE_END.finditer(data):
        parts.append(data[start:end.end()])
        start = end.end()
    parts.append(data[start:])
    return parts
