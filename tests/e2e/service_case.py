"""A test case of one service: requests go to its path, answers are checked
against its schema."""

import os

from lxml import etree

from device import DeviceTestCase, client

# The trimmed WSDLs and schemas the suites check answers and drive zeep with.
WSDL_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wsdl")


def wsdl_schema(name):
    """The schema in WSDL_DIR's file name, with those it imports."""
    return etree.XMLSchema(etree.parse(os.path.join(WSDL_DIR, name)))


class ServiceTestCase(DeviceTestCase):
    """Suites set service_path and schema (an lxml XMLSchema)."""

    service_path = None
    schema = None

    def call(self, body, user="admin"):
        return self.daemon.call(body, user, path=self.service_path)

    def ask(self, body, user="admin"):
        answer = self.call(body, user)
        self.assertAnswered(answer)
        self.assertValid(answer)
        return answer.body_element()

    def assertValid(self, answer):
        """The answer's body element is valid against the service's schema."""
        document = etree.fromstring(answer.body)
        element = document.find(f"{{{client.SOAP_ENV}}}Body")[0]
        self.assertTrue(self.schema.validate(element), f"{self.schema.error_log}\n{answer.body.decode()}")
