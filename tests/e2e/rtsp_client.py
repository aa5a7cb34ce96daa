"""A raw RTSP/1.0 client of the tests' own: requests with RTSP Digest (as
players answer gst-rtsp-server's challenge: MD5, no qop), RTP over the RTSP
connection, and the ONVIF RTP header extension (0xABAC) read from each
packet; also tunnelled in HTTP (the QuickTime GET/POST pair)."""

import base64
import hashlib
import re
import socket
import struct
from typing import Dict, List, NamedTuple, Optional

# Bounds every read; no assertion depends on how fast the server is.
READ_TIMEOUT_SECONDS = 30

ONVIF_EXTENSION_PROFILE = 0xABAC
# Seconds from the NTP epoch (1900) to the Unix epoch (1970).
NTP_UNIX_OFFSET = 2208988800


class Response(NamedTuple):
    status: int
    headers: Dict[str, str]  # names lower-cased; a repeated header keeps its last value
    body: bytes

    def header(self, name: str) -> Optional[str]:
        return self.headers.get(name.lower())


class OnvifPacket(NamedTuple):
    """An RTP packet with the ONVIF replay extension."""
    sequence: int
    timestamp: int
    marker: bool
    ntp_unix: float  # the frame's recording time, Unix seconds
    clean_point: bool  # C
    end: bool  # E
    discontinuity: bool  # D
    terminal: bool  # T
    cseq: int  # low byte of the PLAY's CSeq


def parse_onvif_packet(packet: bytes) -> Optional[OnvifPacket]:
    """The packet's ONVIF extension, or None when it carries none."""
    if len(packet) < 12 or packet[0] >> 6 != 2 or not packet[0] & 0x10:
        return None
    csrc_count = packet[0] & 0x0F
    marker = bool(packet[1] & 0x80)
    sequence, timestamp = struct.unpack_from("!HI", packet, 2)
    offset = 12 + 4 * csrc_count
    if len(packet) < offset + 4:
        return None
    profile, words = struct.unpack_from("!HH", packet, offset)
    if profile != ONVIF_EXTENSION_PROFILE or words < 3 or len(packet) < offset + 4 + 12:
        return None
    seconds, fraction, flags, cseq = struct.unpack_from("!IIBB", packet, offset + 4)
    return OnvifPacket(sequence, timestamp, marker,
                       seconds - NTP_UNIX_OFFSET + fraction / 2**32,
                       bool(flags & 0x80), bool(flags & 0x40), bool(flags & 0x20),
                       bool(flags & 0x10), cseq)


def _digest_answer(challenge: str, user: str, password: str, method: str, uri: str) -> str:
    fields = dict(re.findall(r'(\w+)="([^"]*)"', challenge))
    def md5(text: str) -> str:
        return hashlib.md5(text.encode()).hexdigest()
    realm, nonce = fields["realm"], fields["nonce"]
    response = md5(f"{md5(user + ':' + realm + ':' + password)}:{nonce}:{md5(method + ':' + uri)}")
    return (f'Digest username="{user}", realm="{fields["realm"]}", nonce="{fields["nonce"]}", '
            f'uri="{uri}", response="{response}"')


def connect(host: str, port: int, source: Optional[str] = None) -> socket.socket:
    return socket.create_connection((host, port), timeout=READ_TIMEOUT_SECONDS,
                                    source_address=(source, 0) if source else None)


class RtspConnection:
    """One RTSP connection. With credentials, a request answered 401 is sent
    again with the Digest answer to its challenge, and later requests carry
    an answer to that challenge from the start."""

    def __init__(self, host: str, port: int, user: Optional[str] = None,
                 password: Optional[str] = None, source: Optional[str] = None):
        """source: the loopback address to connect from (another client)."""
        self.socket = connect(host, port, source)
        self.user, self.password = user, password
        self.challenge: Optional[str] = None
        self.cseq = 0
        self.session: Optional[str] = None
        self._buffer = b""
        # RTP packets that came in while a response was awaited.
        self.packets: List[bytes] = []

    def close(self):
        self.socket.close()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def send_raw(self, data: bytes):
        self.socket.sendall(data)

    def _read_more(self):
        chunk = self.socket.recv(65536)
        if not chunk:
            raise ConnectionError("the server closed the connection")
        self._buffer += chunk

    def _take_interleaved(self) -> Optional[bytes]:
        """An RTP/RTCP frame at the start of the buffer, or None if a response is there."""
        while len(self._buffer) < 4:
            self._read_more()
        if self._buffer[0:1] != b"$":
            return None
        channel, length = struct.unpack_from("!BH", self._buffer, 1)
        while len(self._buffer) < 4 + length:
            self._read_more()
        frame = self._buffer[4:4 + length]
        self._buffer = self._buffer[4 + length:]
        return frame if channel % 2 == 0 else b""

    def read_response(self) -> Response:
        while True:
            frame = self._take_interleaved()
            if frame is None:
                break
            if frame:
                self.packets.append(frame)
        while b"\r\n\r\n" not in self._buffer:
            self._read_more()
        head, self._buffer = self._buffer.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        status = int(lines[0].split()[1])
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        length = int(headers.get("content-length", "0"))
        while len(self._buffer) < length:
            self._read_more()
        body, self._buffer = self._buffer[:length], self._buffer[length:]
        return Response(status, headers, body)

    def _message(self, method: str, uri: str, headers: Dict[str, str]) -> bytes:
        self.cseq += 1
        lines = [f"{method} {uri} RTSP/1.0", f"CSeq: {self.cseq}"]
        if self.session is not None:
            lines.append(f"Session: {self.session}")
        if self.challenge is not None and self.user is not None:
            lines.append("Authorization: " + _digest_answer(self.challenge, self.user,
                                                            self.password, method, uri))
        lines += [f"{name}: {value}" for name, value in headers.items()]
        return ("\r\n".join(lines) + "\r\n\r\n").encode()

    def request(self, method: str, uri: str, headers: Optional[Dict[str, str]] = None) -> Response:
        headers = dict(headers or {})
        self.send_raw(self._message(method, uri, headers))
        response = self.read_response()
        if response.status == 401 and self.user is not None and self.challenge is None:
            self.challenge = response.header("WWW-Authenticate")
            self.send_raw(self._message(method, uri, headers))
            response = self.read_response()
        if response.header("Session") and self.session is None:
            self.session = response.header("Session").split(";")[0]
        return response

    def read_packet(self) -> bytes:
        """The next RTP packet on the connection (responses are not expected meanwhile)."""
        if self.packets:
            return self.packets.pop(0)
        while True:
            frame = self._take_interleaved()
            if frame is None:
                raise AssertionError(f"an RTSP message where RTP was expected: {self._buffer[:80]!r}")
            if frame:
                return frame


class TunnelledRtspConnection(RtspConnection):
    """RTSP tunnelled in HTTP: the GET leg (self.socket) carries the answers,
    the POST leg the requests, base64. extra: further header lines of the GET
    leg's head, each ending in CRLF. order: when the POST leg is opened, after
    the GET leg's answer has been read ("get answered"), before the GET leg is
    sent ("post first") or after it is sent and before its answer is read
    ("get unanswered")."""

    def __init__(self, host: str, port: int, target: str, cookie: str,
                 user: Optional[str] = None, password: Optional[str] = None,
                 source: Optional[str] = None, extra: str = "", order: str = "get answered"):
        super().__init__(host, port, user, password, source)

        def open_post():
            self.post = connect(host, port, source)
            self.post.sendall((f"POST {target} HTTP/1.1\r\nHost: device\r\nx-sessioncookie: {cookie}\r\n"
                               "Content-Type: application/x-rtsp-tunnelled\r\nContent-Length: 32767\r\n"
                               "\r\n").encode())

        if order == "post first":
            open_post()
        self.socket.sendall((f"GET {target} HTTP/1.1\r\nHost: device\r\nx-sessioncookie: {cookie}\r\n"
                             f"Accept: application/x-rtsp-tunnelled\r\n{extra}\r\n").encode())
        if order == "get unanswered":
            open_post()
        while b"\r\n\r\n" not in self._buffer:
            self._read_more()
        head, self._buffer = self._buffer.split(b"\r\n\r\n", 1)
        self.http_status = int(head.split(b" ", 2)[1])
        if order == "get answered":
            open_post()

    def close(self):
        self.post.close()
        super().close()

    def send_raw(self, data: bytes):
        self.post.sendall(base64.b64encode(data))


def setup_tcp(connection: RtspConnection, uri: str, headers: Optional[Dict[str, str]] = None) -> Response:
    """DESCRIBE, then SETUP of the one stream over TCP interleaved channels 0-1."""
    headers = dict(headers or {})
    described = connection.request("DESCRIBE", uri, dict(headers, Accept="application/sdp"))
    if described.status != 200:
        return described
    base = described.header("Content-Base") or uri
    control = re.search(rb"a=control:(\S+)", described.body.split(b"m=", 1)[1]).group(1).decode()
    stream_uri = control if "://" in control else base.rstrip("/") + "/" + control
    return connection.request("SETUP", stream_uri,
                              dict(headers, Transport="RTP/AVP/TCP;unicast;interleaved=0-1"))
