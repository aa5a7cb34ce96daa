"""Who may call what: the default access policy and UsernameToken checks over HTTP."""

import datetime
import re
import unittest

from device import DeviceTestCase, client

OPERATIONS = {
    "GetServiceCapabilities": client.get_service_capabilities_body(),
    "GetReplayUri": client.get_replay_uri_body("Recording-1"),
    "GetReplayConfiguration": client.get_replay_configuration_body(),
    # The demo root's own value, so a permitted call changes nothing.
    "SetReplayConfiguration": client.set_replay_configuration_body("PT60S"),
}

# Operations each requester may call (ONVIF default policy).
PERMITTED = {
    None: {"GetServiceCapabilities"},
    "viewer": {"GetServiceCapabilities", "GetReplayUri", "GetReplayConfiguration"},
    "operator": set(OPERATIONS),
    "admin": set(OPERATIONS),
}


def without_element(header, local_name):
    """header with one wsse/wsu element removed."""
    return re.sub(rf"<(wsse|wsu):{local_name}\b[^>]*>[^<]*</\1:{local_name}>", "", header)


def timestamp(minutes_from_now):
    moment = datetime.datetime.now(datetime.timezone.utc)
    return client.utc_timestamp(moment + datetime.timedelta(minutes=minutes_from_now))


class AccessPolicy(DeviceTestCase):

    def test_each_level_reaches_exactly_its_operations(self):
        for user, permitted in PERMITTED.items():
            for operation, body in OPERATIONS.items():
                with self.subTest(user=user, operation=operation):
                    answer = self.daemon.call(body, user)
                    if operation in permitted:
                        self.assertAnswered(answer)
                    else:
                        self.assertRefused(answer, user)

    def test_bad_credentials_are_answered_exactly_as_too_low_a_level(self):
        # A wrong password and an unknown user are told apart from nothing
        # else: the answer is the one a user of too low a level gets.
        wrong_password = client.Credentials("admin", "not-" + self.root.passwords["admin"])
        unknown_user = client.Credentials("nobody", self.root.passwords["admin"])
        too_low = self.daemon.call(OPERATIONS["SetReplayConfiguration"], "viewer")
        self.assertNotAuthorized(too_low)
        for name, credentials in (("wrong password", wrong_password),
                                  ("unknown user", unknown_user)):
            with self.subTest(credentials=name):
                answer = client.call(self.daemon.url, OPERATIONS["SetReplayConfiguration"], credentials)
                self.assertEqual(answer.status, too_low.status)
                self.assertEqual(answer.body, too_low.body)
                # What needs no credentials is served whatever they are.
                self.assertAnswered(client.call(self.daemon.url, OPERATIONS["GetServiceCapabilities"],
                                                credentials))

    def test_answers_do_not_carry_the_requesters_token(self):
        for user in ("viewer", "operator", "admin"):
            with self.subTest(user=user):
                answer = self.daemon.call(OPERATIONS["GetReplayConfiguration"], user)
                self.assertAnswered(answer)
                self.assertIsNone(answer.document.find(f"{{{client.SOAP_ENV}}}Header/"
                                                       f"{{{client.WSSE}}}Security"))
                self.assertNotIn(user.encode(), answer.body)

    def test_a_nonce_is_accepted_once(self):
        header = client.username_token(self.root.credentials("viewer"))
        message = client.envelope(OPERATIONS["GetReplayConfiguration"], header)
        self.assertAnswered(self.daemon.post(message))
        self.assertNotAuthorized(self.daemon.post(message))

    def test_incomplete_or_stale_tokens_are_refused(self):
        viewer = self.root.credentials("viewer")
        cases = {
            # Digests are computed over exactly what is sent, so only the
            # missing or stale part can be the reason for the refusal.
            "no Nonce": without_element(client.username_token(viewer, nonce=b""), "Nonce"),
            "no Created": without_element(client.username_token(viewer, created=""), "Created"),
            "Created 10 minutes ago": client.username_token(viewer, created=timestamp(-10)),
            "Created 10 minutes ahead": client.username_token(viewer, created=timestamp(10)),
        }
        for name, header in cases.items():
            with self.subTest(token=name):
                message = client.envelope(OPERATIONS["GetReplayConfiguration"], header)
                self.assertNotAuthorized(self.daemon.post(message))
        # The same user with a sound token still gets in.
        self.assertAnswered(self.daemon.call(OPERATIONS["GetReplayConfiguration"], "viewer"))


if __name__ == "__main__":
    unittest.main()
