"""HTTP and SOAP handling around the service: paths, dispatch, bad messages, connections."""

import http.client
import socket
import threading
import unittest

from device import REPLAY_CONF, DeviceTestCase, client

ACTION_NOT_SUPPORTED = ["env:Receiver", "ter:ActionNotSupported"]


def nested(depth):
    return "<a>" * depth + "</a>" * depth


class Protocol(DeviceTestCase):

    def daemon_arguments(self):
        # One worker: every request meets whatever the one before left behind.
        return ("--threads", "1")

    def assertStillServing(self):
        self.assertAnswered(self.daemon.call(client.get_service_capabilities_body()))

    def test_unknown_operation(self):
        cases = {
            "unknown replay operation": f'<trp:DeleteReplay xmlns:trp="{client.TRP}"/>',
            "unregistered namespace":
                '<trt:GetProfiles xmlns:trt="http://www.onvif.org/ver10/media/wsdl"/>',
        }
        for name, body in cases.items():
            with self.subTest(case=name):
                self.assertFault(self.daemon.call(body, "admin"), 500, ACTION_NOT_SUPPORTED)

    def test_unknown_path_is_not_found(self):
        message = client.envelope(client.get_service_capabilities_body())
        for path in ("/", "/onvif/unknown", "/onvif/services/extra", "/tolmu"):
            with self.subTest(path=path):
                self.assertEqual(self.daemon.post(message, path).status, 404)

    def test_malformed_messages_get_a_fault_and_the_daemon_serves_on(self):
        good = client.envelope(client.get_service_capabilities_body()).decode()
        # The ONVIF subcode says what kind of fault the request has.
        cases = {
            "not XML": ("hello", "ter:WellFormed"),
            "truncated": (good[:-25], "ter:WellFormed"),
            "mismatched tags": (good.replace("</env:Body>", "</env:Bogy>"), "ter:WellFormed"),
            "not an envelope": ("<Envelope/>", None),
            "deep nesting": (good.replace("/>", ">" + nested(5000)
                                          + "</trp:GetServiceCapabilities>"), None),
        }
        for name, (data, subcode) in cases.items():
            with self.subTest(case=name):
                answer = self.daemon.post(data.encode())
                self.assertSenderFault(answer)
                if subcode:
                    self.assertEqual(answer.fault.chain(), ["env:Sender", subcode])
                self.assertStillServing()

    def test_an_empty_request_is_challenged(self):
        # It names no operation; clients negotiating HTTP authentication send
        # one first and need the challenge.
        for data in (b"", b" \r\n"):
            with self.subTest(data=data):
                self.assertChallenged(self.daemon.post(data))

    def test_hostile_content_is_not_expanded(self):
        good = client.envelope(client.get_service_capabilities_body()).decode()
        entities = "".join(f'<!ENTITY e{level} "{f"&e{level - 1};" * 10}">'
                           for level in range(1, 10))
        cases = {
            "entity expansion": (f'<?xml version="1.0"?><!DOCTYPE d [<!ENTITY e0 "lol">{entities}]>'
                                 + good.split("?>", 1)[1].replace("<env:Body>",
                                                                  "<env:Body>&e9;")),
            "deep nesting as the operation": good.replace("<env:Body>",
                                                          "<env:Body>" + nested(5000)),
        }
        for name, data in cases.items():
            with self.subTest(case=name):
                answer = self.daemon.post(data.encode())
                self.assertIsNotNone(answer.fault, answer.body[:200])
                self.assertStillServing()

    def test_faults_have_the_soap_12_shape(self):
        # SOAP 1.2 allows Code, Reason, Node, Role and Detail, in that order.
        allowed = [f"{{{client.SOAP_ENV}}}{name}"
                   for name in ("Code", "Reason", "Node", "Role", "Detail")]
        self.root.remove(REPLAY_CONF)
        cases = {
            "access denied": (client.get_replay_configuration_body(), None),
            "storage failure with detail": (client.get_replay_configuration_body(), "viewer"),
            "invalid argument": (client.set_replay_configuration_body("P1Y"), "operator"),
            "no recording": (client.get_replay_uri_body("Recording-9"), "viewer"),
            "unknown operation": (f'<trp:DeleteReplay xmlns:trp="{client.TRP}"/>', None),
        }
        for name, (body, user) in cases.items():
            with self.subTest(case=name):
                fault = self.daemon.call(body, user).body_element()
                self.assertEqual(fault.tag, f"{{{client.SOAP_ENV}}}Fault")
                tags = [child.tag for child in fault]
                self.assertLessEqual(set(tags), set(allowed))
                self.assertEqual(tags, sorted(tags, key=allowed.index))

    def test_keep_alive_connection_serves_several_requests(self):
        host, port = self.daemon.base_url[len("http://"):].rsplit(":", 1)
        connection = http.client.HTTPConnection(host, int(port), timeout=30)
        self.addCleanup(connection.close)
        bodies = [client.get_service_capabilities_body(),
                  f'<trp:DeleteReplay xmlns:trp="{client.TRP}"/>',
                  client.get_service_capabilities_body()]
        statuses = []
        for body in bodies:
            connection.request("POST", "/onvif/services", body=client.envelope(body),
                               headers={"Content-Type": "application/soap+xml; charset=utf-8"})
            response = connection.getresponse()
            response.read()
            statuses.append(response.status)
        self.assertEqual(statuses, [200, 500, 200])

    def raw_connection(self):
        host, port = self.daemon.base_url[len("http://"):].rsplit(":", 1)
        connection = socket.create_connection((host, int(port)), timeout=30)
        self.addCleanup(connection.close)
        return connection

    @staticmethod
    def http_request(body, length=None):
        head = ("POST /onvif/services HTTP/1.1\r\nHost: device\r\n"
                "Content-Type: application/soap+xml; charset=utf-8\r\n"
                f"Content-Length: {len(body) if length is None else length}\r\n\r\n")
        return head.encode() + body

    @staticmethod
    def read_response(connection):
        """The next HTTP answer on connection: status and body."""
        response = http.client.HTTPResponse(connection)
        response.begin()
        return response.status, response.read()

    @staticmethod
    def received_more(connection, seconds=1.0):
        """Whether anything but the end arrives within seconds."""
        connection.settimeout(seconds)
        try:
            return connection.recv(65536) != b""
        except (socket.timeout, ConnectionResetError):
            return False

    def test_a_body_ends_at_its_content_length(self):
        message = client.envelope(client.get_service_capabilities_body())
        # The envelope is cut by the length the sender gave: what lies behind
        # is the next request on the connection, never part of this one, and
        # here it is no request at all.
        connection = self.raw_connection()
        connection.sendall(self.http_request(message, len(message) - 20))
        status, body = self.read_response(connection)
        self.assertEqual(status, 400)
        self.assertIn(b"ter:WellFormed", body)
        self.assertFalse(self.received_more(connection))
        self.assertStillServing()

    def test_a_request_inside_a_body_is_never_served_on_its_own(self):
        message = client.envelope(client.get_service_capabilities_body())
        smuggled = self.http_request(message)
        connection = self.raw_connection()
        connection.sendall(self.http_request(message + smuggled))
        self.read_response(connection)
        self.assertFalse(self.received_more(connection))
        self.assertStillServing()


class Concurrency(DeviceTestCase):
    """Several clients at once, on the daemon's default worker pool."""

    def test_concurrent_clients_each_get_their_own_answer(self):
        expected = {}
        for token in ("Recording-1", "Recording-2", "Recording-3"):
            expected[token] = client.uri_of(self.daemon.call(
                client.get_replay_uri_body(token), "viewer"))
        failures = []

        def worker(token):
            for _ in range(20):
                try:
                    answer = self.daemon.call(client.get_replay_uri_body(token), "viewer")
                    if answer.fault or client.uri_of(answer) != expected[token]:
                        failures.append((token, answer.status, answer.body[:200]))
                except client.ClientError as error:
                    failures.append((token, str(error)))

        threads = [threading.Thread(target=worker, args=(token,))
                   for token in list(expected) * 3]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(failures, [])

    def test_readers_racing_writers_see_only_whole_values(self):
        values = [f"PT{seconds}S" for seconds in range(100, 130)]
        written = set(values) | {"PT60S"}
        failures = []

        def writer(offset):
            for value in values[offset::3]:
                answer = self.daemon.call(client.set_replay_configuration_body(value), "operator")
                if answer.fault:
                    failures.append(("set", value, answer.fault))

        def reader():
            for _ in range(30):
                answer = self.daemon.call(client.get_replay_configuration_body(), "viewer")
                if answer.fault or client.session_timeout_of(answer) not in written:
                    failures.append(("get", answer.status, answer.body[:200]))

        threads = ([threading.Thread(target=writer, args=(offset,)) for offset in range(3)]
                   + [threading.Thread(target=reader) for _ in range(3)])
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(failures, [])
        final = client.session_timeout_of(
            self.daemon.call(client.get_replay_configuration_body(), "viewer"))
        self.assertIn(final, values)


if __name__ == "__main__":
    unittest.main()
