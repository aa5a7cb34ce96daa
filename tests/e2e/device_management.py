"""Requests of the device service's management operations, as the e2e
suites of users, scopes, the clock and the network send them."""

from device import client

TDS = "http://www.onvif.org/ver10/device/wsdl"
TT = client.TT


def body(operation, content=""):
    return (f'<tds:{operation} xmlns:tds="{TDS}" xmlns:tt="{TT}">{content}</tds:{operation}>')


def user_element(name, level, password=None):
    secret = f"<tt:Password>{password}</tt:Password>" if password is not None else ""
    return (f"<tds:User><tt:Username>{name}</tt:Username>{secret}"
            f"<tt:UserLevel>{level}</tt:UserLevel></tds:User>")


def create_users(*users):
    """users: (name, level, password) each."""
    return body("CreateUsers", "".join(user_element(*user) for user in users))


def set_user(*users):
    return body("SetUser", "".join(user_element(*user) for user in users))


def delete_users(*names):
    return body("DeleteUsers", "".join(f"<tds:Username>{name}</tds:Username>" for name in names))


def scopes_body(operation, element, scopes):
    return body(operation, "".join(f"<tds:{element}>{scope}</tds:{element}>" for scope in scopes))


def set_scopes(*scopes):
    return scopes_body("SetScopes", "Scopes", scopes)


def add_scopes(*scopes):
    return scopes_body("AddScopes", "ScopeItem", scopes)


def remove_scopes(*scopes):
    return scopes_body("RemoveScopes", "ScopeItem", scopes)


def set_discovery_mode(mode):
    return body("SetDiscoveryMode", f"<tds:DiscoveryMode>{mode}</tds:DiscoveryMode>")


def set_date_time(kind, daylight=False, zone=None, utc=None):
    """utc: a datetime, or a (year, month, day, hour, minute, second) tuple."""
    content = (f"<tds:DateTimeType>{kind}</tds:DateTimeType>"
               f"<tds:DaylightSavings>{'true' if daylight else 'false'}</tds:DaylightSavings>")
    if zone is not None:
        content += f"<tds:TimeZone><tt:TZ>{zone}</tt:TZ></tds:TimeZone>"
    if utc is not None:
        if not isinstance(utc, tuple):
            utc = (utc.year, utc.month, utc.day, utc.hour, utc.minute, utc.second)
        year, month, day, hour, minute, second = utc
        content += (f"<tds:UTCDateTime><tt:Time><tt:Hour>{hour}</tt:Hour><tt:Minute>{minute}</tt:Minute>"
                    f"<tt:Second>{second}</tt:Second></tt:Time><tt:Date><tt:Year>{year}</tt:Year>"
                    f"<tt:Month>{month}</tt:Month><tt:Day>{day}</tt:Day></tt:Date></tds:UTCDateTime>")
    return body("SetSystemDateAndTime", content)


def q(prefix, name):
    return "{%s}%s" % ({"tds": TDS, "tt": TT}[prefix], name)


def users_of(response):
    """{name: level} of a GetUsersResponse; a Password element fails the caller."""
    found = {}
    for user in response.findall(q("tds", "User")):
        assert user.find(q("tt", "Password")) is None, "GetUsers answered a password"
        found[user.findtext(q("tt", "Username"))] = user.findtext(q("tt", "UserLevel"))
    return found


def scopes_of(response):
    """[(definition, URI)] of a GetScopesResponse, in order."""
    return [(scope.findtext(q("tt", "ScopeDef")), scope.findtext(q("tt", "ScopeItem")))
            for scope in response.findall(q("tds", "Scopes"))]
