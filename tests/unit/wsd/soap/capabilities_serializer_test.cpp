// Capabilities in the host's form: an XML element text that outlives the
// record and its context.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "soapH.h"
#include "soap_context_ptr.h"
#include "wsd_host.h"

namespace {

// Checks the text that wsd_serialize_capabilities makes of a trp__Capabilities record, and the
// NULL it gives for a missing argument or a failing putter. serialize_record and put_record are
// the callbacks handed to it; they take the record as a const void pointer and cast it back, so
// they fit records of that one type. serialize_small_record runs a whole round in its own context
// and returns a std::string, which three of the tests then search. The two refusal tests call the
// host function directly and expect NULL.
void serialize_record(struct soap *soap, const void *record)
{
    soap_serialize_trp__Capabilities(soap, static_cast<const trp__Capabilities *>(record));
}

int put_record(struct soap *soap, const void *record, const char *tag, const char *type)
{
    return soap_put_trp__Capabilities(soap, static_cast<const trp__Capabilities *>(record), tag, type);
}

// A small record in a context of its own, serialised, then the context gone.
std::string serialize_small_record(const char *prefix, const char *service_namespace, const char *element)
{
    soap_context_ptr soap(soap_new());
    auto *record = soap_new_trp__Capabilities(soap.get(), -1);
    record->ReversePlayback = true;
    record->SessionTimeoutRange = soap_strdup(soap.get(), "0 60");
    gchar *text = wsd_serialize_capabilities(prefix, service_namespace, record, element, serialize_record, put_record);
    // The context goes before text is read, so a result that still pointed into the context's
    // memory would be read after its release here.
    soap.reset();
    // A NULL result becomes a fixed text, because a std::string must not be built from a null
    // pointer; the expectations on the XML then fail and print it.
    std::string copy = text ? text : "(null)";
    g_free(text);
    return copy;
}

TEST(wsd_serialize_capabilities, gives_the_element_with_its_prefix_bound)
{
    std::string xml = serialize_small_record("trp", "http://www.onvif.org/ver10/replay/wsdl", "trp:Capabilities");
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with test. The space in the pattern demands that an attribute or namespace binding
    // follows the name.
    EXPECT_EQ(xml.rfind("<trp:Capabilities ", 0), 0u) << xml; // an element, no XML declaration
    EXPECT_NE(xml.find("xmlns:trp=\"http://www.onvif.org/ver10/replay/wsdl\""), std::string::npos) << xml;
    // Only the namespace the element uses, not the process's whole table.
    EXPECT_EQ(xml.find("xmlns:", xml.find("xmlns:") + 1), std::string::npos) << xml;
    EXPECT_NE(xml.find("ReversePlayback=\"true\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("SessionTimeoutRange=\"0 60\""), std::string::npos) << xml;
    const std::string end = "</trp:Capabilities>";
    EXPECT_EQ(xml.substr(xml.size() - end.size()), end) << xml;
}

TEST(wsd_serialize_capabilities, binds_a_prefix_the_process_does_not_know)
{
    std::string xml = serialize_small_record("zz", "urn:example:zz", "zz:Capabilities");
    EXPECT_EQ(xml.rfind("<zz:Capabilities ", 0), 0u) << xml;
    EXPECT_NE(xml.find("xmlns:zz=\"urn:example:zz\""), std::string::npos) << xml;
}

TEST(wsd_serialize_capabilities, rebinds_a_known_prefix_to_the_given_namespace)
{
    std::string xml = serialize_small_record("trp", "urn:example:other", "trp:Capabilities");
    EXPECT_NE(xml.find("xmlns:trp=\"urn:example:other\""), std::string::npos) << xml;
    // The usual address must be gone altogether: the given binding replaces the known one and does
    // not stand beside it.
    EXPECT_EQ(xml.find("http://www.onvif.org/ver10/replay/wsdl"), std::string::npos) << xml;
}

TEST(wsd_serialize_capabilities, refuses_missing_arguments)
{
    soap_context_ptr soap(soap_new());
    auto *record = soap_new_trp__Capabilities(soap.get(), -1);
    // Each of the six calls leaves out a different argument and keeps the other five, so the NULL
    // result is down to that argument alone.
    EXPECT_EQ(wsd_serialize_capabilities(nullptr, "urn:x", record, "x:C", serialize_record, put_record), nullptr);
    EXPECT_EQ(wsd_serialize_capabilities("x", nullptr, record, "x:C", serialize_record, put_record), nullptr);
    EXPECT_EQ(wsd_serialize_capabilities("x", "urn:x", nullptr, "x:C", serialize_record, put_record), nullptr);
    EXPECT_EQ(wsd_serialize_capabilities("x", "urn:x", record, nullptr, serialize_record, put_record), nullptr);
    EXPECT_EQ(wsd_serialize_capabilities("x", "urn:x", record, "x:C", nullptr, put_record), nullptr);
    EXPECT_EQ(wsd_serialize_capabilities("x", "urn:x", record, "x:C", serialize_record, nullptr), nullptr);
}

TEST(wsd_serialize_capabilities, reports_a_failing_putter)
{
    soap_context_ptr soap(soap_new());
    auto *record = soap_new_trp__Capabilities(soap.get(), -1);
    // Captures nothing, so it converts to the plain function pointer the host function takes. Like
    // gSOAP's own putters it both sets the context's error and returns it.
    auto failing_put = [](struct soap *context, const void *, const char *, const char *) {
        return context->error = SOAP_EOM;
    };
    EXPECT_EQ(wsd_serialize_capabilities("x", "urn:x", record, "x:C", serialize_record, failing_put), nullptr);
}

} // namespace
