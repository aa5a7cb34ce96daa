"""SOAP 1.2 client side of the ONVIF replay service.

Builds request envelopes (optionally with a WS-Security UsernameToken carrying
a PasswordDigest), posts them over HTTP and reads answers and faults. Used by
the onvif-replay command and by the end-to-end tests, so both speak the same
protocol. Standard library only.
"""

import base64
import datetime
import hashlib
import http.client
import io
import secrets
import urllib.parse
import xml.etree.ElementTree as ET
from dataclasses import dataclass, field
from typing import List, Optional, Sequence, Tuple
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


# ---------------------------------------------------------------- transport

def post(url: str, data: bytes, action: Optional[str] = None,
         timeout: float = 30.0) -> Answer:
    """POSTs data as a SOAP 1.2 message and reads the whole answer."""
    parts = urllib.parse.urlsplit(url)
    if parts.scheme != "http" or not parts.hostname:
        raise ClientError(f"not an http:// URL: {url}")
    content_type = "application/soap+xml; charset=utf-8"
    if action:
        content_type += f'; action="{action}"'
    connection = http.client.HTTPConnection(parts.hostname, parts.port or 80,
                                            timeout=timeout)
    try:
        connection.request("POST", parts.path or "/", body=data,
                           headers={"Content-Type": content_type})
        response = connection.getresponse()
        body = response.read()
        return read_answer(response.status,
                           response.getheader("Content-Type", ""), body,
                           response.getheaders())
    except (OSError, http.client.HTTPException) as error:
        raise ClientError(f"{url}: {error}") from error
    finally:
        connection.close()


def call(url: str, body: str, credentials: Optional[Credentials] = None,
         timeout: float = 30.0) -> Answer:
    """Sends one operation, signed with a fresh UsernameToken when credentials are given."""
    header = username_token(credentials) if credentials else None
    return post(url, envelope(body, header), timeout=timeout)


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
