// The fault builders, serialised from a real context as the daemon sends them.
#include <glib.h>
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host_faults.h"
#include "soapH.h"
#include "soap_context_ptr.h"
#include "soap_faults.h"

namespace {


// Records faults in real gSOAP contexts and checks the return value, the HTTP status and the XML
// that goes out. new_context picks the SOAP version, where 2 means SOAP 1.2 and 1 means SOAP 1.1.
// A builder then records the fault in that context, and serialize_fault writes it as a full
// envelope whose text the tests search. Tests that check both status and XML ask for the status
// first, straight after the fault is recorded.
soap_context_ptr new_context(short version)
{
    soap_context_ptr soap(soap_new());
    soap_set_version(soap.get(), version);
    return soap;
}

// Runs gSOAP's send sequence by hand: the serialising pass over the fault, the start of sending,
// the envelope and body openings, the fault itself, then the closings in reverse order. Each step
// is expected to succeed, so a broken sequence is reported here and not only as missing text in
// the caller.
std::string serialize_fault(struct soap *soap)
{
    std::ostringstream out;
    soap->os = &out;
    soap_serializefault(soap);
    EXPECT_EQ(soap_begin_send(soap), SOAP_OK);
    EXPECT_EQ(soap_envelope_begin_out(soap), SOAP_OK);
    EXPECT_EQ(soap_body_begin_out(soap), SOAP_OK);
    EXPECT_EQ(soap_putfault(soap), SOAP_OK);
    EXPECT_EQ(soap_body_end_out(soap), SOAP_OK);
    EXPECT_EQ(soap_envelope_end_out(soap), SOAP_OK);
    EXPECT_EQ(soap_end_send(soap), SOAP_OK);
    // The stream is a local of this function, so the context must not keep its address after the
    // return.
    soap->os = nullptr;
    return out.str();
}

// The Code element as gSOAP writes a chain of Value and nested Subcodes.
std::string code_xml(const std::vector<std::string> &values)
{
    std::string xml = "<SOAP-ENV:Code>";
    // With two values this writes a Value, then opens a Subcode holding the second Value, and the
    // loop below closes that one Subcode. With three values the second Subcode sits inside the
    // first and two are closed. The first value never opens a Subcode, which is why the closing
    // loop starts at 1.
    for (size_t i = 0; i < values.size(); i++)
        xml += (i ? "<SOAP-ENV:Subcode>" : "") + std::string("<SOAP-ENV:Value>") + values[i] + "</SOAP-ENV:Value>";
    for (size_t i = 1; i < values.size(); i++)
        xml += "</SOAP-ENV:Subcode>";
    return xml + "</SOAP-ENV:Code>";
}

enum builder
{
    generic,
    replay,
};

// One call of a builder and what must come of it. The name becomes part of the test's name, so it
// has to be unique in the table and made of letters, digits and underscores.
struct fault_case
{
    const char *name;
    builder which;
    // A plain int, so that kinds outside the known ones, such as 99 and -1, can be passed as well.
    int kind;
    const char *text; // detail or message; NULL for none
    // Outermost first: the SOAP code, then the subcodes in the order they nest.
    std::vector<std::string> code;
    const char *reason;
    int http_status;
};

// Sender faults are expected with status 400 and Receiver faults with 500. Where a text is given
// it takes the place of the kind's standard reason, and an unknown kind of either builder ends as
// Action Failed.
const fault_case fault_cases[] = {
    {"access_denied", generic, 13, nullptr, {"SOAP-ENV:Sender", "ter:NotAuthorized"}, "Sender not Authorized", 400},
    {"lookup_failed", generic, 15, nullptr, {"SOAP-ENV:Receiver", "ter:Action"}, "Action Failed", 500},
    {"storage_failed_with_detail",
     generic,
     18,
     "cannot write /etc/ws/onvif/replay/replay.conf",
     {"SOAP-ENV:Receiver", "ter:Action"},
     "cannot write /etc/ws/onvif/replay/replay.conf",
     500},
    {"storage_failed", generic, 18, nullptr, {"SOAP-ENV:Receiver", "ter:Action"}, "Action Failed", 500},
    {"unknown_generic_kind", generic, 99, nullptr, {"SOAP-ENV:Receiver", "ter:Action"}, "Action Failed", 500},
    {"invalid_argument",
     replay,
     0,
     nullptr,
     {"SOAP-ENV:Sender", "ter:InvalidArgVal", "ter:ConfigModify"},
     "The values in the configuration cannot be set.",
     400},
    {"invalid_argument_with_message",
     replay,
     0,
     "The provided duration is too long",
     {"SOAP-ENV:Sender", "ter:InvalidArgVal", "ter:ConfigModify"},
     "The provided duration is too long",
     400},
    {"no_recording",
     replay,
     1,
     nullptr,
     {"SOAP-ENV:Sender", "ter:InvalidArgVal", "ter:NoRecording"},
     "The recording does not exist.",
     400},
    {"unsupported_protocol",
     replay,
     2,
     nullptr,
     {"SOAP-ENV:Sender", "ter:InvalidArgVal", "ter:InvalidStreamSetup"},
     "Specification of StreamType or Transport part in StreamSetup is not supported.",
     400},
    {"unknown_replay_kind", replay, -1, nullptr, {"SOAP-ENV:Receiver", "ter:Action"}, "Action Failed", 500},
};

class fault_builders : public testing::TestWithParam<fault_case>
{
};

TEST_P(fault_builders, record_the_fault_of_the_kind)
{
    const fault_case &c = GetParam();
    soap_context_ptr soap = new_context(2);
    // The caller frees its text right after the call: the fault must not point into it.
    std::unique_ptr<char, decltype(&g_free)> text(g_strdup(c.text), g_free);
    int result = c.which == generic ? soap_fault_generic(soap.get(), c.kind, text.get())
                                    : soap_fault_replay_service(soap.get(), c.kind, text.get());
    // Overwritten before the fault is serialised: a fault that kept the pointer would come out as
    // a run of x and miss the expected reason. The expectations compare with c.text, which is
    // untouched.
    if (text)
        memset(text.get(), 'x', strlen(text.get()));
    EXPECT_EQ(result, SOAP_FAULT);
    EXPECT_EQ(soap->error, SOAP_FAULT);
    EXPECT_EQ(soap_fault_http_status(soap.get()), c.http_status);

    std::string xml = serialize_fault(soap.get());
    // The whole Code element is compared, closing tags included, so a missing, extra or wrongly
    // nested subcode fails too.
    EXPECT_NE(xml.find(code_xml(c.code)), std::string::npos) << xml;
    // The bracket before the reason and the closing tags after it pin down the complete text, not
    // just a part of it.
    EXPECT_NE(xml.find(std::string(">") + c.reason + "</SOAP-ENV:Text></SOAP-ENV:Reason>"), std::string::npos)
        << xml;
    // Subcodes are QNames: the prefix must be bound in the message.
    EXPECT_NE(xml.find("xmlns:ter=\"http://www.onvif.org/ver10/error\""), std::string::npos) << xml;
    // SOAP 1.2 faults carry no SOAP 1.1 elements.
    EXPECT_EQ(xml.find("<faultcode>"), std::string::npos) << xml;
    // Only a generic fault's detail becomes Detail content.
    const bool with_detail = c.which == generic && c.text;
    // For a replay fault with a message this looks for that message as Detail content and must not
    // find it: there the text serves as the reason only.
    EXPECT_EQ(xml.find("<SOAP-ENV:Detail>" + std::string(c.text ? c.text : "") + "</SOAP-ENV:Detail>") !=
                  std::string::npos,
              with_detail)
        << xml;
    if (!with_detail)
    {
        // Stricter than the search above: without a detail, not even an empty or differently
        // filled Detail element may appear.
        EXPECT_EQ(xml.find("Detail"), std::string::npos) << xml;
    }
}

INSTANTIATE_TEST_SUITE_P(kinds, fault_builders, testing::ValuesIn(fault_cases),
                         [](const testing::TestParamInfo<fault_case> &info) { return info.param.name; });

TEST(fault_detail, is_escaped_text_not_markup)
{
    soap_context_ptr soap = new_context(2);
    soap_fault_generic(soap.get(), GENERIC_FAULT_STORAGE_FAILED, "no <group> & \"key\"\x01");
    std::string xml_bad_utf8;
    {
        // A second context, because the first still holds its fault, which is serialised further
        // down.
        soap_context_ptr other = new_context(2);
        soap_fault_replay_service(other.get(), REPLAY_FAULT_INVALID_ARGUMENT, "bad \xff byte");
        xml_bad_utf8 = serialize_fault(other.get());
    }
    // The byte FF can occur nowhere in UTF-8, so it must have been replaced before the text
    // reached the message.
    EXPECT_EQ(xml_bad_utf8.find("\xff"), std::string::npos) << xml_bad_utf8;
    EXPECT_TRUE(g_utf8_validate(xml_bad_utf8.c_str(), -1, nullptr)) << xml_bad_utf8;
    std::string xml = serialize_fault(soap.get());
    // The angle brackets and the ampersand become entities, while the quotes may stay as they are
    // in element text. The control character 01 comes out as a question mark, since XML 1.0 cannot
    // carry it even as a character reference.
    EXPECT_NE(xml.find("<SOAP-ENV:Detail>no &lt;group&gt; &amp; \"key\"?</SOAP-ENV:Detail>"), std::string::npos)
        << xml;
    // The reason too: a message may quote what the requester sent.
    EXPECT_NE(xml.find("<SOAP-ENV:Text xml:lang=\"en\">no &lt;group&gt; &amp; \"key\"?</SOAP-ENV:Text>"),
              std::string::npos)
        << xml;
}

TEST(fault_record, a_later_fault_replaces_an_earlier_one)
{
    soap_context_ptr soap = new_context(2);
    soap_fault_generic(soap.get(), GENERIC_FAULT_ACCESS_DENIED, nullptr);
    // Recorded in the same context with no reset in between, so nothing of the first fault's
    // subcodes may be left over.
    soap_fault_replay_service(soap.get(), REPLAY_FAULT_NO_RECORDING, nullptr);
    std::string xml = serialize_fault(soap.get());
    EXPECT_EQ(xml.find("ter:NotAuthorized"), std::string::npos) << xml;
    EXPECT_NE(xml.find("ter:NoRecording"), std::string::npos) << xml;
}

// The SOAP 1.1 HTTP binding answers every fault, the client's too, with 500.
TEST(fault_record, soap_1_1_requesters_get_client_or_server)
{
    struct
    {
        int kind;
        const char *faultcode;
        int status;
    } cases[] = {{GENERIC_FAULT_ACCESS_DENIED, "SOAP-ENV:Client", 500},
                 {GENERIC_FAULT_LOOKUP_FAILED, "SOAP-ENV:Server", 500}};
    for (const auto &c : cases)
    {
        // Version 1, so the same builder has to fill in the SOAP 1.1 fields, faultcode and
        // faultstring.
        soap_context_ptr soap = new_context(1);
        soap_fault_generic(soap.get(), c.kind, "why");
        EXPECT_EQ(soap_fault_http_status(soap.get()), c.status);
        std::string xml = serialize_fault(soap.get());
        EXPECT_NE(xml.find(std::string("<faultcode>") + c.faultcode + "</faultcode><faultstring>why</faultstring>"),
                  std::string::npos)
            << xml;
        // The counterpart of the faultcode check for SOAP 1.2: the elements of the two versions
        // must not be mixed.
        EXPECT_EQ(xml.find("SOAP-ENV:Code"), std::string::npos) << xml;
    }
}

TEST(fault_record, action_not_supported_blames_the_receiver)
{
    soap_context_ptr soap = new_context(2);
    EXPECT_EQ(soap_fault_action_not_supported(soap.get()), SOAP_FAULT);
    // A Receiver code, so 500 and not 400, although the request is what named the action.
    EXPECT_EQ(soap_fault_http_status(soap.get()), 500);
    std::string xml = serialize_fault(soap.get());
    EXPECT_NE(xml.find(code_xml({"SOAP-ENV:Receiver", "ter:ActionNotSupported"})), std::string::npos) << xml;
}

TEST(fault_record, decoding_errors_get_the_onvif_subcode_and_gsoaps_reason)
{
    struct
    {
        int error;
        const char *subcode; // NULL: gSOAP's own fault stands
    } cases[] = {
        {SOAP_EOF, "ter:WellFormed"},          {SOAP_NO_DATA, "ter:WellFormed"},
        {SOAP_SYNTAX_ERROR, "ter:WellFormed"}, {SOAP_END_TAG, "ter:WellFormed"},
        {SOAP_TAG_MISMATCH, "ter:TagMismatch"}, {SOAP_NO_TAG, "ter:Tag"},
        {SOAP_NAMESPACE, "ter:Namespace"},     {SOAP_REQUIRED, "ter:MissingAttr"},
        {SOAP_PROHIBITED, "ter:ProhibAttr"},   {SOAP_TYPE, "ter:InvalidArgVal"},
        {SOAP_OCCURS, "ter:InvalidArgVal"},    {SOAP_EOM, nullptr},
        {SOAP_VERSIONMISMATCH, nullptr},       {404, nullptr},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.error);
        soap_context_ptr soap = new_context(2);
        // Sets the error by hand, as gSOAP leaves it after a failed read, so that
        // soap_fault_malformed_request has something to translate.
        soap->error = c.error;
        if (!c.subcode)
        {
            // These errors come back unchanged and no fault is recorded, which leaves the caller
            // to deal with the error code itself.
            EXPECT_EQ(soap_fault_malformed_request(soap.get()), c.error);
            EXPECT_EQ(soap->fault, nullptr);
            continue;
        }
        EXPECT_EQ(soap_fault_malformed_request(soap.get()), SOAP_FAULT);
        EXPECT_EQ(soap_fault_http_status(soap.get()), 400);
        std::string xml = serialize_fault(soap.get());
        EXPECT_NE(xml.find(code_xml({"SOAP-ENV:Sender", c.subcode})), std::string::npos) << xml;
        // The Reason is gSOAP's description of the error, not an empty text.
        EXPECT_EQ(xml.find("<SOAP-ENV:Text xml:lang=\"en\"></SOAP-ENV:Text>"), std::string::npos) << xml;
        // Needed beside the check above, which would also pass if the Reason were missing
        // altogether.
        EXPECT_NE(xml.find("<SOAP-ENV:Reason><SOAP-ENV:Text"), std::string::npos) << xml;
    }
}

TEST(fault_http_status, follows_the_code_of_gsoaps_own_faults)
{
    soap_context_ptr none = new_context(2);
    EXPECT_EQ(soap_fault_http_status(none.get()), 500); // no fault at all
    // The faults gSOAP records itself, by the SOAP 1.2 and 1.1 HTTP bindings.
    struct
    {
        short version;
        int error; // what gSOAP met; SOAP_FAULT: a plain sender or receiver fault
        // Read only where error is SOAP_FAULT; the other rows carry false as a filler.
        bool sender;
        // Only one row expects 400, the SOAP 1.2 sender fault. A header that was not understood, a
        // version mismatch and an unknown encoding give 500, as does every SOAP 1.1 row.
        int status;
    } cases[] = {
        {2, SOAP_FAULT, true, 400},          {2, SOAP_FAULT, false, 500},
        {2, SOAP_MUSTUNDERSTAND, false, 500}, {2, SOAP_VERSIONMISMATCH, false, 500},
        {2, SOAP_DATAENCODINGUNKNOWN, false, 500},
        {1, SOAP_FAULT, true, 500},          {1, SOAP_FAULT, false, 500},
        {1, SOAP_MUSTUNDERSTAND, false, 500}, {1, SOAP_VERSIONMISMATCH, false, 500},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "SOAP 1." << (c.version == 2 ? 2 : 1) << " error " << c.error);
        soap_context_ptr soap = new_context(c.version);
        if (c.error != SOAP_FAULT)
        {
            // soap_set_fault derives the fault from the error code, so the code has to be in place
            // first.
            soap->error = c.error;
            soap_set_fault(soap.get());
        }
        else if (c.sender)
            soap_sender_fault(soap.get(), "bad input", nullptr);
        else
            soap_receiver_fault(soap.get(), "broken", nullptr);
        EXPECT_EQ(soap_fault_http_status(soap.get()), c.status);
    }
}

} // namespace
