"""SOAP 1.2 client side of the ONVIF replay service.

Builds request envelopes (optionally with a WS-Security UsernameToken carrying
a PasswordDigest), posts them over HTTP or HTTPS, answers HTTP Digest
challenges, and reads answers and faults. Used by the onvif-replay command and
by the end-to-end tests, so both speak the same protocol. Standard library only.
"""

import base64
import datetime
import hashlib
import http.client
import io
import re
import secrets
import ssl
import urllib.parse
import xml.etree.ElementTree as ET
from dataclasses import dataclass, field
from typing import Callable, Dict, List, Optional, Sequence, Tuple
from xml.sax.saxutils import escape

SOAP_ENV = "http://www.w3.org/2003/05/soap-envelope"
WSSE = ("http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-wssecurity-secext-1.0.xsd")
WSU = ("http://docs.oasis-open.org/wss/2004/01/"
       "oasis-200401-wss-wssecurity-utility-1.0.xsd")
PASSWORD_DIGEST = ("http://docs.oasis-open.org/wss/2004/01/"
                   "oasis-200401-wss-username-token-profile-1.0#PasswordDigest")
BASE64_BINARY = ("http://docs.oasis-open.org/wss/2004/01/"
                 "oasis-200401-wss-soap-message-security-1.0#Base64Binary")
TRP = "http://www.onvif.org/ver10/replay/wsdl"
TT = "http://www.onvif.org/ver10/schema"
TER = "http://www.onvif.org/ver10/error"

DEFAULT_URL = "http://127.0.0.1:8080/onvif/services"

# Prefixes used when printing qualified names, whatever the server chose.
_KNOWN_PREFIXES = {SOAP_ENV: "env", TER: "ter", TRP: "trp", TT: "tt",
                   WSSE: "wsse", WSU: "wsu"}

PROTOCOLS = ("UDP", "TCP", "RTSP", "HTTP")
STREAMS = ("RTP-Unicast", "RTP-Multicast")

for _ns, _prefix in _KNOWN_PREFIXES.items():
    ET.register_namespace(_prefix, _ns)


class ClientError(Exception):
    """The exchange itself failed: no connection, or an answer that is not SOAP."""


@dataclass
class Fault:
    """A SOAP 1.2 fault; qualified names are printed with the prefixes above."""
    code: str
    subcodes: List[str]
    reason: str

    def chain(self) -> List[str]:
        return [self.code] + self.subcodes


@dataclass
class Answer:
    """One HTTP answer; document is the parsed envelope when there is one."""
    status: int
    content_type: str
    body: bytes
    headers: List[Tuple[str, str]] = field(default_factory=list)
    document: Optional[ET.Element] = None
    fault: Optional[Fault] = None

    def header_values(self, name: str) -> List[str]:
        """Every value of the HTTP header name, in the order sent."""
        return [value for key, value in self.headers if key.lower() == name.lower()]

    def body_element(self) -> Optional[ET.Element]:
        if self.document is None:
            return None
        body = self.document.find(f"{{{SOAP_ENV}}}Body")
        if body is None or len(body) == 0:
            return None
        return body[0]


@dataclass
class Credentials:
    user: str
    password: str = field(repr=False)


# ---------------------------------------------------------------- requests

def utc_timestamp(moment: Optional[datetime.datetime] = None) -> str:
    moment = moment or datetime.datetime.now(datetime.timezone.utc)
    return moment.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def password_digest(nonce: bytes, created: str, password: str) -> str:
    """Base64(SHA-1(nonce + created + password)) of the UsernameToken profile."""
    digest = hashlib.sha1(nonce + created.encode() + password.encode()).digest()
    return base64.b64encode(digest).decode()


def username_token(credentials: Credentials, nonce: Optional[bytes] = None,
                   created: Optional[str] = None) -> str:
    """The wsse:Security header element with a fresh nonce unless one is given."""
    nonce = secrets.token_bytes(16) if nonce is None else nonce
    created = utc_timestamp() if created is None else created
    digest = password_digest(nonce, created, credentials.password)
    return (
        f'<wsse:Security xmlns:wsse="{WSSE}" xmlns:wsu="{WSU}">'
        "<wsse:UsernameToken>"
        f"<wsse:Username>{escape(credentials.user)}</wsse:Username>"
        f'<wsse:Password Type="{PASSWORD_DIGEST}">{digest}</wsse:Password>'
        f'<wsse:Nonce EncodingType="{BASE64_BINARY}">'
        f"{base64.b64encode(nonce).decode()}</wsse:Nonce>"
        f"<wsu:Created>{escape(created)}</wsu:Created>"
        "</wsse:UsernameToken>"
        "</wsse:Security>")


def envelope(body: str, header: Optional[str] = None) -> bytes:
    """A SOAP 1.2 envelope around one body element given as XML text."""
    head = f"<env:Header>{header}</env:Header>" if header else ""
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<env:Envelope xmlns:env="{SOAP_ENV}">{head}'
            f"<env:Body>{body}</env:Body></env:Envelope>").encode()


def get_service_capabilities_body() -> str:
    return f'<trp:GetServiceCapabilities xmlns:trp="{TRP}"/>'


def get_replay_configuration_body() -> str:
    return f'<trp:GetReplayConfiguration xmlns:trp="{TRP}"/>'


def set_replay_configuration_body(session_timeout: str) -> str:
    return (f'<trp:SetReplayConfiguration xmlns:trp="{TRP}" xmlns:tt="{TT}">'
            "<trp:Configuration>"
            f"<tt:SessionTimeout>{escape(session_timeout)}</tt:SessionTimeout>"
            "</trp:Configuration>"
            "</trp:SetReplayConfiguration>")


def _transport_content(protocols: Sequence[str]) -> str:
    """Protocol of the first transport, each further one tunnelled inside it."""
    first, rest = protocols[0], protocols[1:]
    tunnel = f"<tt:Tunnel>{_transport_content(rest)}</tt:Tunnel>" if rest else ""
    return f"<tt:Protocol>{escape(first)}</tt:Protocol>{tunnel}"


def get_replay_uri_body(recording_token: str, protocol: str = "RTSP",
                        stream: str = "RTP-Unicast",
                        tunnels: Sequence[str] = ()) -> str:
    return (f'<trp:GetReplayUri xmlns:trp="{TRP}" xmlns:tt="{TT}">'
            "<trp:StreamSetup>"
            f"<tt:Stream>{escape(stream)}</tt:Stream>"
            f"<tt:Transport>{_transport_content([protocol, *tunnels])}</tt:Transport>"
            "</trp:StreamSetup>"
            f"<trp:RecordingToken>{escape(recording_token)}</trp:RecordingToken>"
            "</trp:GetReplayUri>")


# ---------------------------------------------------------------- answers

def _parse_with_scopes(data: bytes) -> Tuple[ET.Element, dict]:
    """Parses data, remembering the prefixes in scope at each element.

    Fault codes are QNames in element text, which ElementTree does not
    resolve; the scopes let us resolve them and notice unbound prefixes.
    """
    scopes = {}
    stack = [{"xml": "http://www.w3.org/XML/1998/namespace"}]
    pending = {}
    root = None
    for event, item in ET.iterparse(io.BytesIO(data), events=("start-ns", "start", "end")):
        if event == "start-ns":
            prefix, uri = item
            pending[prefix] = uri
        elif event == "start":
            scope = dict(stack[-1])
            scope.update(pending)
            pending = {}
            stack.append(scope)
            scopes[id(item)] = scope
            if root is None:
                root = item
        else:
            stack.pop()
    return root, scopes


def _qname_text(element: Optional[ET.Element], scopes: dict) -> str:
    """The QName in element's text, printed with a known prefix."""
    if element is None or element.text is None:
        raise ClientError("fault without a code value")
    text = element.text.strip()
    prefix, _, local = text.rpartition(":")
    namespace = scopes[id(element)].get(prefix)
    if namespace is None:
        raise ClientError(f"fault code {text!r} uses an unbound prefix")
    known = _KNOWN_PREFIXES.get(namespace)
    return f"{known}:{local}" if known else f"{{{namespace}}}{local}"


def parse_fault(fault: ET.Element, scopes: dict) -> Fault:
    code_element = fault.find(f"{{{SOAP_ENV}}}Code")
    if code_element is None:
        raise ClientError("fault without a code")
    code = _qname_text(code_element.find(f"{{{SOAP_ENV}}}Value"), scopes)
    subcodes = []
    sub = code_element.find(f"{{{SOAP_ENV}}}Subcode")
    while sub is not None:
        subcodes.append(_qname_text(sub.find(f"{{{SOAP_ENV}}}Value"), scopes))
        sub = sub.find(f"{{{SOAP_ENV}}}Subcode")
    reason = fault.findtext(f"{{{SOAP_ENV}}}Reason/{{{SOAP_ENV}}}Text", default="")
    return Fault(code, subcodes, reason)


def read_answer(status: int, content_type: str, body: bytes,
                headers: Sequence[Tuple[str, str]] = ()) -> Answer:
    """Parses a SOAP answer; a body that is not XML is kept as it came."""
    answer = Answer(status, content_type, body, list(headers))
    if not body.strip():
        return answer
    try:
        root, scopes = _parse_with_scopes(body)
    except ET.ParseError:
        return answer
    if root.tag != f"{{{SOAP_ENV}}}Envelope":
        return answer
    answer.document = root
    first = answer.body_element()
    if first is not None and first.tag == f"{{{SOAP_ENV}}}Fault":
        answer.fault = parse_fault(first, scopes)
    return answer


# ---------------------------------------------------------------- HTTP Digest

# Digest algorithms answered, most preferred first.
DIGEST_HASHES = {"SHA-256": hashlib.sha256, "MD5": hashlib.md5}

_TOKEN = r"[!#$%&'*+.^_`|~0-9A-Za-z-]+"
_AUTH_PARAM = re.compile(rf'\s*({_TOKEN})\s*=\s*(?:"((?:[^"\\]|\\.)*)"|({_TOKEN}))\s*')
_SCHEME = re.compile(rf"\s*({_TOKEN})(?:\s+|$)")


def parse_challenges(values: Sequence[str]) -> List[Tuple[str, Dict[str, str]]]:
    """(scheme, parameters) of every challenge in WWW-Authenticate values.

    One value may hold several challenges; parameter names are lower-cased.
    A value that stops making sense ends its parse: what came before it stands.
    """
    challenges = []
    for value in values:
        position = 0
        while position < len(value):
            scheme = _SCHEME.match(value, position)
            if scheme is None or value.startswith("=", scheme.end()):
                break
            parameters = {}
            position = scheme.end()
            while True:
                param = _AUTH_PARAM.match(value, position)
                if param is None:
                    break
                quoted, plain = param.group(2), param.group(3)
                parameters[param.group(1).lower()] = (
                    re.sub(r"\\(.)", r"\1", quoted) if quoted is not None else plain)
                position = param.end()
                if not value.startswith(",", position):
                    break
                position += 1
                # A comma followed by a token that is not a parameter starts the next challenge.
                if _AUTH_PARAM.match(value, position) is None:
                    break
            challenges.append((scheme.group(1), parameters))
    return challenges


def _quoted(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def digest_response(algorithm: str, user: str, realm: str, password: str, method: str,
                    uri: str, nonce: str, nc: str, cnonce: str, qop: str = "auth") -> str:
    """The request-digest of an answer to a Digest challenge with qop=auth."""
    def hashed(text: str) -> str:
        return DIGEST_HASHES[algorithm](text.encode("utf-8")).hexdigest()
    ha1 = hashed(f"{user}:{realm}:{password}")
    ha2 = hashed(f"{method}:{uri}")
    return hashed(f"{ha1}:{nonce}:{nc}:{cnonce}:{qop}:{ha2}")


def _username_parameter(user: str) -> str:
    """username, or username* in the extended notation when it is not plain ASCII."""
    if user.isascii():
        return f"username={_quoted(user)}"
    return "username*=UTF-8''" + urllib.parse.quote(user, safe="")


class Digest:
    """HTTP Digest state of one client: the challenge it answers and the
    count of requests made with its nonce, kept across requests so that
    later requests need no new challenge."""

    def __init__(self, credentials: Credentials,
                 cnonce: Callable[[], str] = lambda: secrets.token_hex(16)):
        self.credentials = credentials
        self.challenge: Optional[Dict[str, str]] = None
        self.count = 0
        self._cnonce = cnonce

    def take_challenge(self, header_values: Sequence[str]) -> bool:
        """Adopts the most preferred answerable Digest challenge; False when none is."""
        offered = {}
        for scheme, parameters in parse_challenges(header_values):
            algorithm = parameters.get("algorithm", "MD5").upper()
            qops = [qop.strip() for qop in parameters.get("qop", "").split(",")]
            if (scheme.lower() == "digest" and algorithm in DIGEST_HASHES and "auth" in qops
                    and "nonce" in parameters and "realm" in parameters):
                offered.setdefault(algorithm, dict(parameters, algorithm=algorithm))
        for algorithm in DIGEST_HASHES:
            if algorithm in offered:
                self.challenge = offered[algorithm]
                self.count = 0
                return True
        return False

    def authorization(self, method: str, uri: str) -> Optional[str]:
        """The Authorization value for the next request, None before any challenge."""
        if self.challenge is None:
            return None
        self.count += 1
        challenge = self.challenge
        nc = f"{self.count:08x}"
        cnonce = self._cnonce()
        response = digest_response(challenge["algorithm"], self.credentials.user,
                                   challenge["realm"], self.credentials.password, method,
                                   uri, challenge["nonce"], nc, cnonce)
        fields = [_username_parameter(self.credentials.user),
                  f"realm={_quoted(challenge['realm'])}", f"uri={_quoted(uri)}",
                  f"algorithm={challenge['algorithm']}", f"nonce={_quoted(challenge['nonce'])}",
                  f"nc={nc}", f"cnonce={_quoted(cnonce)}", "qop=auth",
                  f"response={_quoted(response)}"]
        if "opaque" in challenge:
            fields.append(f"opaque={_quoted(challenge['opaque'])}")
        return "Digest " + ", ".join(fields)


# ---------------------------------------------------------------- transport

def tls_context(cafile: Optional[str] = None, insecure: bool = False) -> ssl.SSLContext:
    """Verifies the server against cafile (or the system's CAs) unless insecure."""
    if insecure:
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        return context
    return ssl.create_default_context(cafile=cafile)


def _exchange(url: str, data: bytes, headers: Dict[str, str], timeout: float,
              tls: Optional[ssl.SSLContext],
              source_address: Optional[Tuple[str, int]]) -> Answer:
    """One POST on a connection of its own."""
    parts = urllib.parse.urlsplit(url)
    if parts.scheme not in ("http", "https") or not parts.hostname:
        raise ClientError(f"not an http:// or https:// URL: {url}")
    if parts.scheme == "https":
        connection = http.client.HTTPSConnection(
            parts.hostname, parts.port or 443, timeout=timeout,
            context=tls or ssl.create_default_context(), source_address=source_address)
    else:
        connection = http.client.HTTPConnection(parts.hostname, parts.port or 80,
                                                timeout=timeout, source_address=source_address)
    try:
        connection.request("POST", request_target(url), body=data, headers=headers)
        response = connection.getresponse()
        body = response.read()
        return read_answer(response.status,
                           response.getheader("Content-Type", ""), body,
                           response.getheaders())
    except (OSError, http.client.HTTPException) as error:
        raise ClientError(f"{url}: {error}") from error
    finally:
        connection.close()


def request_target(url: str) -> str:
    """The path and query a request to url names, also the uri a Digest answer signs."""
    parts = urllib.parse.urlsplit(url)
    return (parts.path or "/") + (f"?{parts.query}" if parts.query else "")


def _send(url: str, message: Callable[[], bytes], action: Optional[str], timeout: float,
          digest: Optional[Digest], tls: Optional[ssl.SSLContext],
          source_address: Optional[Tuple[str, int]],
          headers: Optional[Dict[str, str]]) -> Answer:
    """Posts message(), answering one Digest challenge (a first one, or a
    stale nonce) by sending a fresh message() once more."""
    content_type = "application/soap+xml; charset=utf-8"
    if action:
        content_type += f'; action="{action}"'
    for attempt in range(2):
        request_headers = {"Content-Type": content_type, **(headers or {})}
        authorization = digest.authorization("POST", request_target(url)) if digest else None
        if authorization is not None:
            request_headers["Authorization"] = authorization
        answer = _exchange(url, message(), request_headers, timeout, tls, source_address)
        if digest is None or answer.status != 401 or attempt == 1:
            return answer
        challenges = answer.header_values("WWW-Authenticate")
        stale = any(parameters.get("stale", "").lower() == "true"
                    for _, parameters in parse_challenges(challenges))
        # A refused answer that was not stale means wrong credentials: asking
        # again would only count one more failed login.
        if (authorization is not None and not stale) or not digest.take_challenge(challenges):
            return answer
    return answer


def post(url: str, data: bytes, action: Optional[str] = None, timeout: float = 30.0, *,
         digest: Optional[Digest] = None, tls: Optional[ssl.SSLContext] = None,
         source_address: Optional[Tuple[str, int]] = None,
         headers: Optional[Dict[str, str]] = None) -> Answer:
    """POSTs data as a SOAP 1.2 message and reads the whole answer.

    tls is the context of https URLs (system CAs when None); digest answers
    HTTP Digest challenges; headers are sent besides the usual ones.
    """
    return _send(url, lambda: data, action, timeout, digest, tls, source_address, headers)


def call(url: str, body: str, credentials: Optional[Credentials] = None,
         timeout: float = 30.0, *, digest: Optional[Digest] = None,
         tls: Optional[ssl.SSLContext] = None,
         source_address: Optional[Tuple[str, int]] = None) -> Answer:
    """Sends one operation, signed with a fresh UsernameToken when credentials
    are given (a new one on each attempt, since a nonce is accepted once)."""
    def message() -> bytes:
        return envelope(body, username_token(credentials) if credentials else None)
    return _send(url, message, None, timeout, digest, tls, source_address, None)


# ---------------------------------------------------------------- results

def _require_body(answer: Answer, name: str) -> ET.Element:
    element = answer.body_element()
    if element is None or element.tag != f"{{{TRP}}}{name}":
        raise ClientError(f"HTTP {answer.status}: expected trp:{name}")
    return element


def capabilities_of(answer: Answer) -> ET.Element:
    element = _require_body(answer, "GetServiceCapabilitiesResponse")
    capabilities = element.find(f"{{{TRP}}}Capabilities")
    if capabilities is None:
        raise ClientError("response without trp:Capabilities")
    return capabilities


def session_timeout_of(answer: Answer) -> str:
    element = _require_body(answer, "GetReplayConfigurationResponse")
    text = element.findtext(f"{{{TRP}}}Configuration/{{{TT}}}SessionTimeout")
    if text is None:
        raise ClientError("response without tt:SessionTimeout")
    return text


def uri_of(answer: Answer) -> str:
    element = _require_body(answer, "GetReplayUriResponse")
    text = element.findtext(f"{{{TRP}}}Uri")
    if text is None:
        raise ClientError("response without trp:Uri")
    return text
