"""The device's recordings as a client sees them: where the recording and
search services are (GetServices, else their usual paths), what GetRecordings
lists, and each recording's span from a FindRecordings search.
Standard library only."""

import datetime
import urllib.parse
from dataclasses import dataclass, field
from typing import Callable, Dict, List, Optional
from xml.sax.saxutils import escape

import onvif_client as client

TDS = "http://www.onvif.org/ver10/device/wsdl"
TRC = "http://www.onvif.org/ver10/recording/wsdl"
TSE = "http://www.onvif.org/ver10/search/wsdl"
TT = client.TT

# Where the services usually are, beside the address the client was given.
WELL_KNOWN_PATHS = {TRC: "/onvif/recording_service", TSE: "/onvif/search_service"}
# A search answers everything at once on this device; elsewhere results come
# in parts. This bounds the parts asked for, so a device that never completes
# cannot keep the client asking.
MOST_RESULT_PARTS = 100


def _q(namespace: str, name: str) -> str:
    return f"{{{namespace}}}{name}"


def _path(*steps) -> str:
    return "/".join(_q(namespace, name) for namespace, name in steps)


@dataclass
class Recording:
    token: str
    source: str = ""
    content: str = ""
    tracks: List[str] = field(default_factory=list)
    earliest: Optional[str] = None
    latest: Optional[str] = None


class OperationFailed(Exception):
    """The service answered a request with a fault or an HTTP error."""

    def __init__(self, url: str, answer: client.Answer):
        super().__init__(f"HTTP {answer.status} from {url}")
        self.url = url
        self.answer = answer


Caller = Callable[[str, str], client.Answer]


def ask(call: Caller, url: str, body: str, expected: str) -> "client.ET.Element":
    """The body element of the answer to body at url, which must be expected
    (a Clark name); a fault or an HTTP error raises OperationFailed."""
    answer = call(url, body)
    if answer.fault is not None or answer.status != 200:
        raise OperationFailed(url, answer)
    element = answer.body_element()
    if element is None or element.tag != expected:
        raise client.ClientError(f"{url}: HTTP {answer.status} without the expected answer")
    return element


def service_addresses(call: Caller, device_url: str) -> Dict[str, str]:
    """The XAddr of the recording and search services: what GetServices at
    device_url names, else the usual path on device_url's host."""
    parts = urllib.parse.urlsplit(device_url)
    addresses = {namespace: urllib.parse.urlunsplit(parts._replace(path=path, query=""))
                 for namespace, path in WELL_KNOWN_PATHS.items()}
    try:
        services = ask(call, device_url, f'<tds:GetServices xmlns:tds="{TDS}">'
                       "<tds:IncludeCapability>false</tds:IncludeCapability></tds:GetServices>",
                       _q(TDS, "GetServicesResponse"))
    except (OperationFailed, client.ClientError):
        return addresses
    for service in services.findall(_q(TDS, "Service")):
        namespace = (service.findtext(_q(TDS, "Namespace")) or "").strip()
        xaddr = (service.findtext(_q(TDS, "XAddr")) or "").strip()
        if namespace in addresses and xaddr:
            addresses[namespace] = xaddr
    return addresses


def get_recordings(call: Caller, url: str) -> List[Recording]:
    """GetRecordings: each recording's token, source, content and tracks."""
    answer = ask(call, url, f'<trc:GetRecordings xmlns:trc="{TRC}"/>',
                 _q(TRC, "GetRecordingsResponse"))
    recordings = []
    for item in answer.findall(_q(TRC, "RecordingItem")):
        tracks = []
        for track in item.findall(_path((TT, "Tracks"), (TT, "Track"))):
            track_type = track.findtext(_path((TT, "Configuration"), (TT, "TrackType")))
            tracks.append(f"{track.findtext(_q(TT, 'TrackToken')) or ''}({track_type or ''})")
        recordings.append(Recording(
            token=item.findtext(_q(TT, "RecordingToken")) or "",
            source=item.findtext(_path((TT, "Configuration"), (TT, "Source"),
                                       (TT, "SourceId"))) or "",
            content=item.findtext(_path((TT, "Configuration"), (TT, "Content"))) or "",
            tracks=tracks))
    return recordings


def _span(information) -> tuple:
    return (information.findtext(_q(TT, "EarliestRecording")),
            information.findtext(_q(TT, "LatestRecording")))


def search_spans(call: Caller, url: str) -> Dict[str, tuple]:
    """(earliest, latest) of every recording a FindRecordings over all of
    them reports (None where a recording has no data); the search is ended."""
    found = ask(call, url, f'<tse:FindRecordings xmlns:tse="{TSE}"><tse:Scope/>'
                "<tse:KeepAliveTime>PT10S</tse:KeepAliveTime></tse:FindRecordings>",
                _q(TSE, "FindRecordingsResponse"))
    token = escape(found.findtext(_q(TSE, "SearchToken")) or "")
    spans = {}
    try:
        for _ in range(MOST_RESULT_PARTS):
            results = ask(call, url, f'<tse:GetRecordingSearchResults xmlns:tse="{TSE}">'
                          f"<tse:SearchToken>{token}</tse:SearchToken>"
                          "</tse:GetRecordingSearchResults>",
                          _q(TSE, "GetRecordingSearchResultsResponse"))
            result_list = results.find(_q(TSE, "ResultList"))
            if result_list is None:
                raise client.ClientError(f"{url}: search results without tse:ResultList")
            for information in result_list.findall(_q(TT, "RecordingInformation")):
                spans[information.findtext(_q(TT, "RecordingToken"))] = _span(information)
            if result_list.findtext(_q(TT, "SearchState")) == "Completed":
                break
    finally:
        call(url, f'<tse:EndSearch xmlns:tse="{TSE}"><tse:SearchToken>{token}'
                  "</tse:SearchToken></tse:EndSearch>")
    return spans


def recording_span(call: Caller, url: str, token: str) -> tuple:
    """(earliest, latest) of one recording, by GetRecordingInformation."""
    answer = ask(call, url, f'<tse:GetRecordingInformation xmlns:tse="{TSE}">'
                 f"<tse:RecordingToken>{escape(token)}</tse:RecordingToken>"
                 "</tse:GetRecordingInformation>",
                 _q(TSE, "GetRecordingInformationResponse"))
    information = answer.find(_q(TSE, "RecordingInformation"))
    return _span(information) if information is not None else (None, None)


def list_recordings(call: Caller, device_url: str) -> List[Recording]:
    """Every recording GetRecordings lists, with the span the search service
    reports for it."""
    addresses = service_addresses(call, device_url)
    recordings = get_recordings(call, addresses[TRC])
    spans = search_spans(call, addresses[TSE])
    for recording in recordings:
        recording.earliest, recording.latest = spans.get(recording.token, (None, None))
    return recordings


def parse_utc(text: str) -> datetime.datetime:
    """An xsd:dateTime with a time zone (Z or ±hh:mm) as an aware UTC time;
    ValueError for anything else."""
    text = text.strip()
    moment = datetime.datetime.fromisoformat(text[:-1] + "+00:00" if text.endswith("Z") else text)
    if moment.tzinfo is None:
        raise ValueError(f"{text!r} names no time zone")
    return moment.astimezone(datetime.timezone.utc)
