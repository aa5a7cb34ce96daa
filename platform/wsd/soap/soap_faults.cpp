// The host's fault builders. Every fault is a SOAP 1.2 fault with a chain of
// ter: subcodes (a SOAP 1.1 requester gets the 1.1 form); every text is
// copied into the context.
#include <glib.h>
#include <string.h>

#include <string>

#include "host_faults.h"
#include "soapH.h"
#include "soap_faults.h"

namespace {

// What sets one fault apart from another. Subcodes run from the outer to the inner one, with
// nullptr for a level not used; reason may be null only where the caller supplies a text of its
// own.
struct fault_shape
{
    bool sender; // env:Sender, else env:Receiver
    const char *subcodes[2];
    const char *reason;
};

constexpr fault_shape action_failed = {false, {"ter:Action", nullptr}, "Action Failed"};

// A kind not listed becomes the receiver fault ter:Action, so an unknown number still gives a
// complete fault.
fault_shape generic_shape(int kind)
{
    switch (kind)
    {
    case GENERIC_FAULT_ACCESS_DENIED:
        return {true, {"ter:NotAuthorized", nullptr}, "Sender not Authorized"};
    case GENERIC_FAULT_LOOKUP_FAILED:
    case GENERIC_FAULT_STORAGE_FAILED:
    default:
        return action_failed;
    }
}

// Here the requester is at fault for each listed kind, and the second subcode tells the kinds
// apart; others fall back to ter:Action.
fault_shape replay_shape(int kind)
{
    switch (kind)
    {
    case REPLAY_FAULT_INVALID_ARGUMENT:
        return {true, {"ter:InvalidArgVal", "ter:ConfigModify"}, "The values in the configuration cannot be set."};
    case REPLAY_FAULT_NO_RECORDING:
        return {true, {"ter:InvalidArgVal", "ter:NoRecording"}, "The recording does not exist."};
    case REPLAY_FAULT_UNSUPPORTED_PROTOCOL:
        return {true,
                {"ter:InvalidArgVal", "ter:InvalidStreamSetup"},
                "Specification of StreamType or Transport part in StreamSetup is not supported."};
    default:
        return action_failed;
    }
}

// Text XML can carry: valid UTF-8 without control characters. Messages may
// quote what a requester sent.
std::string xml_safe_text(const char *text)
{
    // Invalid bytes become U+FFFD. The text must be non-null and end in NUL, as -1 leaves the
    // length to be measured.
    g_autofree gchar *valid = g_utf8_make_valid(text, -1);
    std::string out = valid;
    // Going byte by byte is enough: in UTF-8 the bytes of a longer character are all 0x80 or
    // above. The cast keeps those from looking negative, and so below 0x20, where char is signed.
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
            c = '?';
    return out;
}

// Detail content is literal XML to gSOAP: the text must be escaped.
std::string xml_escaped_text(const char *text)
{
    // Cleans first, then escapes: "a<b & c" becomes "a&lt;b &amp; c". Quotes stay as they are,
    // since the text goes into element content and not into an attribute.
    std::string out;
    for (char c : xml_safe_text(text))
    {
        switch (c)
        {
        case '&':
            out.append("&amp;");
            break;
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

// Null when the context has no memory left for the code; callers test for it before nesting a
// subcode.
SOAP_ENV__Code *new_code(struct soap *soap, const char *value)
{
    SOAP_ENV__Code *code = soap_new_SOAP_ENV__Code(soap, -1);
    if (code)
        code->SOAP_ENV__Value = soap_strdup(soap, value);
    return code;
}

// detail_xml, when given, is written as it is.
int record_fault_with_xml(struct soap *soap, const fault_shape &shape, const char *text, const char *detail_xml)
{
    SOAP_ENV__Fault *fault = soap_new_SOAP_ENV__Fault(soap, -1);
    // With no fault object to fill, soap->error carries SOAP_EOM while the return value is
    // SOAP_FAULT as on the normal path.
    if (!fault)
        return soap->error = SOAP_EOM, SOAP_FAULT;
    // A shape without a reason needs a non-null text here.
    char *reason = soap_strdup(soap, xml_safe_text(text ? text : shape.reason).c_str());
    SOAP_ENV__Detail *details = nullptr;
    if (detail_xml)
    {
        details = soap_new_SOAP_ENV__Detail(soap, -1);
        if (details)
            details->__any = soap_strdup(soap, detail_xml);
    }
    // SOAP 1.1 has no subcodes: a requester speaking it gets Client or Server.
    if (soap->version == 1)
    {
        fault->faultcode = soap_strdup(soap, shape.sender ? "SOAP-ENV:Client" : "SOAP-ENV:Server");
        fault->faultstring = reason;
        fault->detail = details;
    }
    else
    {
        fault->SOAP_ENV__Code = new_code(soap, shape.sender ? "SOAP-ENV:Sender" : "SOAP-ENV:Receiver");
        // last is the innermost code so far, and each subcode is hung below it:
        // {"ter:InvalidArgVal", "ter:NoTrack"} with sender set gives Sender, then InvalidArgVal,
        // then NoTrack inside that. A code that could not be allocated makes last null and ends
        // the chain there.
        SOAP_ENV__Code *last = fault->SOAP_ENV__Code;
        for (const char *subcode : shape.subcodes)
            if (subcode && last)
                last = last->SOAP_ENV__Subcode = new_code(soap, subcode);
        fault->SOAP_ENV__Reason = soap_new_SOAP_ENV__Reason(soap, -1);
        if (fault->SOAP_ENV__Reason)
            fault->SOAP_ENV__Reason->SOAP_ENV__Text = reason;
        fault->SOAP_ENV__Detail = details;
    }
    // From here soap_fault_http_status and soap_fault_subcodes can read the fault back from the
    // context.
    soap->fault = fault;
    soap->error = SOAP_FAULT;
    return SOAP_FAULT;
}

int record_fault(struct soap *soap, const fault_shape &shape, const char *text, const char *detail)
{
    // The escaped string is a temporary that lives until the call returns, long enough because
    // record_fault_with_xml copies it.
    return record_fault_with_xml(soap, shape, text, detail ? xml_escaped_text(detail).c_str() : nullptr);
}

} // namespace

extern "C" int soap_fault_generic(struct soap *soap, int kind, const char *detail)
{
    // detail serves twice, as the Reason and as the escaped Detail. When it is null the shape's
    // own reason is used and no Detail is written.
    return record_fault(soap, generic_shape(kind), detail, detail);
}

extern "C" int soap_fault_replay_service(struct soap *soap, int kind, const char *message)
{
    return record_fault(soap, replay_shape(kind), message, nullptr);
}

int soap_fault_action_not_supported(struct soap *soap)
{
    return record_fault(soap, {false, {"ter:ActionNotSupported", nullptr}, "Action Not Supported"}, nullptr,
                        nullptr);
}

int soap_fault_no_such_service(struct soap *soap)
{
    return record_fault(soap, {false, {"ter:ActionNotSupported", "ter:NoSuchService"}, "No Such Service"}, nullptr,
                        nullptr);
}

// reason must be non-null, as the shape passed on has none to fall back to.
int soap_fault_part_not_supported(struct soap *soap, const char *reason)
{
    return record_fault(soap, {false, {"ter:ActionNotSupported", nullptr}, nullptr}, reason, nullptr);
}

// The reason travels in the shape and no separate text is given, so it must be non-null;
// detail_subcode may be null for a chain of one.
int soap_fault_coded(struct soap *soap, bool sender, const char *subcode, const char *detail_subcode,
                     const char *reason)
{
    return record_fault(soap, {sender, {subcode, detail_subcode}, reason}, nullptr, nullptr);
}

// detail_xml goes out unescaped: the caller must pass well-formed XML with its values already
// escaped. A null one leaves the Detail out.
int soap_fault_with_detail(struct soap *soap, bool sender, const char *subcode, const char *reason,
                           const char *detail_xml)
{
    return record_fault_with_xml(soap, {sender, {subcode, nullptr}, nullptr}, reason, detail_xml);
}

int soap_fault_invalid_argument(struct soap *soap, const char *reason)
{
    return record_fault(soap, {true, {"ter:InvalidArgVal", nullptr}, nullptr}, reason, nullptr);
}

int soap_fault_no_track(struct soap *soap)
{
    return record_fault(soap, {true, {"ter:InvalidArgVal", "ter:NoTrack"}, "The track does not exist."}, nullptr,
                        nullptr);
}

int soap_fault_invalid_token(struct soap *soap)
{
    return record_fault(soap, {true, {"ter:InvalidArgVal", "ter:InvalidToken"}, "The search token is invalid."},
                        nullptr, nullptr);
}

// A receiver fault, since nothing in the request itself was wrong.
int soap_fault_search_pushed_out(struct soap *soap)
{
    return record_fault(soap,
                        {false, {"ter:Action", "ter:ResourceProblem"},
                         "The search was ended to make room for newer searches."},
                        nullptr, nullptr);
}

// Turns the decoding error in soap->error into a sender fault: SOAP_REQUIRED, for one, gives
// ter:MissingAttr. An error outside the listed cases is returned unchanged and no fault is
// recorded here.
int soap_fault_malformed_request(struct soap *soap)
{
    const char *subcode = nullptr;
    switch (soap->error)
    {
    case SOAP_EOF:
    case SOAP_NO_DATA:
    case SOAP_SYNTAX_ERROR:
    case SOAP_END_TAG:
    case SOAP_UTF_ERROR:
        subcode = "ter:WellFormed";
        break;
    case SOAP_TAG_MISMATCH:
        subcode = "ter:TagMismatch";
        break;
    case SOAP_NO_TAG:
        subcode = "ter:Tag";
        break;
    case SOAP_NAMESPACE:
        subcode = "ter:Namespace";
        break;
    case SOAP_REQUIRED:
        subcode = "ter:MissingAttr";
        break;
    case SOAP_PROHIBITED:
        subcode = "ter:ProhibAttr";
        break;
    case SOAP_TYPE:
    case SOAP_OCCURS:
    case SOAP_LENGTH:
    case SOAP_PATTERN:
    case SOAP_FIXED:
    case SOAP_EMPTY:
        subcode = "ter:InvalidArgVal";
        break;
    default:
        // gSOAP's own fault (version mismatch, out of memory, ...) stands.
        return soap->error;
    }
    // gSOAP's text says what it found wrong; it becomes the Reason.
    soap_set_fault(soap);
    // soap_faultstring gives the address of the text pointer, so both the address and the pointer
    // are tested before use.
    const char **found = soap_faultstring(soap);
    const std::string reason = found && *found ? *found : "XML Well-formed violation";
    return record_fault(soap, {true, {subcode, nullptr}, nullptr}, reason.c_str(), nullptr);
}

// The form of the fault follows soap->version, so a caller that refuses a body before gSOAP has
// read it must set the version first.
int soap_fault_ill_formed_request(struct soap *soap, const char *reason)
{
    return record_fault(soap, {true, {"ter:WellFormed", nullptr}, nullptr}, reason, nullptr);
}

int soap_fault_http_status(struct soap *soap)
{
    // The SOAP 1.1 HTTP binding answers every fault with 500.
    const SOAP_ENV__Fault *fault = soap->fault;
    // Without a recorded fault there is no code to judge by, and the answer counts as a server
    // error.
    if (!fault || soap->version == 1)
        return 500;
    // SOAP 1.2's binding: 400 for env:Sender alone; env:Receiver,
    // env:MustUnderstand, env:VersionMismatch and env:DataEncodingUnknown
    // are 500.
    const char *code = fault->SOAP_ENV__Code ? fault->SOAP_ENV__Code->SOAP_ENV__Value : fault->faultcode;
    if (!code)
        return 500;
    // The prefix is ours ("SOAP-ENV"), or whatever gSOAP chose for its own faults.
    const char *local = strchr(code, ':');
    // "SOAP-ENV:Sender" is compared as "Sender" and gives 400, "SOAP-ENV:Receiver" gives 500; a
    // code without a colon is compared whole.
    local = local ? local + 1 : code;
    return strcmp(local, "Sender") == 0 || strcmp(local, "Client") == 0 ? 400 : 500;
}

std::string soap_fault_subcodes(struct soap *soap)
{
    // Joins the subcodes from outer to inner, as in "ter:InvalidArgVal/ter:NoTrack". The top code
    // is left out, and the result is empty without a fault or for SOAP 1.1.
    std::string chain;
    const SOAP_ENV__Code *code = soap->fault && soap->version != 1 ? soap->fault->SOAP_ENV__Code : nullptr;
    for (code = code ? code->SOAP_ENV__Subcode : nullptr; code; code = code->SOAP_ENV__Subcode)
    {
        if (!code->SOAP_ENV__Value)
            continue;
        if (!chain.empty())
            chain.push_back('/');
        chain.append(code->SOAP_ENV__Value);
    }
    return chain;
}
