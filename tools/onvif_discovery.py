"""WS-Discovery (2005/04, as ONVIF devices speak it) from the client's side:
a Probe sent to the multicast group from one chosen interface address, and
the ProbeMatches that answer it."""

import ipaddress
import socket
import time
import uuid
import xml.etree.ElementTree as ET
from typing import Callable, List, NamedTuple, Optional

GROUP = ("239.255.255.250", 3702)
WSA = "http://schemas.xmlsoap.org/ws/2004/08/addressing"
WSDD = "http://schemas.xmlsoap.org/ws/2005/04/discovery"
DN = "http://www.onvif.org/ver10/network/wsdl"
LARGEST_DATAGRAM = 65536


class Device(NamedTuple):
    endpoint_reference: str
    xaddrs: List[str]
    scopes: List[str]


def probe_message(message_id: str) -> bytes:
    """A SOAP 1.2 Probe for network video transmitters."""
    return (f'<?xml version="1.0" encoding="UTF-8"?>'
            f'<e:Envelope xmlns:e="http://www.w3.org/2003/05/soap-envelope" xmlns:w="{WSA}" '
            f'xmlns:d="{WSDD}" xmlns:dn="{DN}"><e:Header>'
            f"<w:MessageID>{message_id}</w:MessageID>"
            f"<w:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</w:To>"
            f"<w:Action>{WSDD}/Probe</w:Action></e:Header>"
            f"<e:Body><d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types></d:Probe></e:Body>"
            f"</e:Envelope>").encode()


def parse_probe_matches(data: bytes, message_id: str) -> List[Device]:
    """The devices a datagram answering message_id names; none for anything
    else (another prober's answer, a datagram that is no such message)."""
    # Entity declarations have no place in a discovery message.
    if b"<!" in data:
        return []
    try:
        root = ET.fromstring(data)
    except ET.ParseError:
        return []
    if (root.findtext(f".//{{{WSA}}}Action") != f"{WSDD}/ProbeMatches"
            or root.findtext(f".//{{{WSA}}}RelatesTo") != message_id):
        return []
    devices = []
    for match in root.iter(f"{{{WSDD}}}ProbeMatch"):
        reference = match.findtext(f"{{{WSA}}}EndpointReference/{{{WSA}}}Address")
        if reference:
            devices.append(Device(reference.strip(),
                                  (match.findtext(f"{{{WSDD}}}XAddrs") or "").split(),
                                  (match.findtext(f"{{{WSDD}}}Scopes") or "").split()))
    return devices


def interface_address(text: str) -> str:
    """text when it is a numeric IPv4 address; ValueError otherwise."""
    return str(ipaddress.IPv4Address(text))


def discover(interface: str, wait: float, most: Optional[int] = None,
             clock: Callable[[], float] = time.monotonic) -> List[Device]:
    """Probes from interface (a numeric IPv4 address of this machine) and
    collects the devices that answer within wait seconds, each once, until
    most have answered."""
    message_id = f"urn:uuid:{uuid.uuid4()}"
    found = {}
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as prober:
        prober.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(interface))
        prober.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
        prober.bind((interface, 0))
        prober.sendto(probe_message(message_id), GROUP)
        deadline = clock() + wait
        while most is None or len(found) < most:
            left = deadline - clock()
            if left <= 0:
                break
            prober.settimeout(left)
            try:
                data, _ = prober.recvfrom(LARGEST_DATAGRAM)
            except socket.timeout:
                break
            for device in parse_probe_matches(data, message_id):
                found.setdefault(device.endpoint_reference, device)
    return list(found.values())
