// Any text as a filter of either XPath dialect: the check refuses it or
// accepts it, and an accepted one is evaluated by libxml2 over a message
// and a recording's information without a crash, a leak or an error of
// libxml2's own (which would mean an expression outside the dialect got
// through).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <libxml/xmlerror.h>

#include "xpath_filter.h"

namespace {

const std::string documents[] = {
    "<Message><Source><SimpleItem Name=\"RecordingToken\" Value=\"Recording-1\"/></Source>"
    "<Data><SimpleItem Name=\"IsRecording\" Value=\"false\"/></Data></Message>",
    "<RecordingInformation><RecordingToken>Recording-1</RecordingToken><Source><Name>Camera-1</Name></Source>"
    "<Track><TrackType>Video</TrackType></Track></RecordingInformation>",
};

bool library_complained = false;

void note_library_error(void *, const char *, ...)
{
    library_complained = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        xmlSetGenericErrorFunc(nullptr, note_library_error);
        return true;
    }();
    (void)quiet;
    const std::string expression(reinterpret_cast<const char *>(data), size);
    for (xpath_dialect dialect : {xpath_dialect::search_filter, xpath_dialect::item_filter})
    {
        std::string reason;
        const auto filter = xpath_filter::parse(dialect, expression.c_str(), &reason);
        if (!filter)
        {
            if (reason.empty())
                abort();
            continue;
        }
        for (const std::string &document : documents)
        {
            library_complained = false;
            filter->passes(document);
            if (library_complained)
                abort();
        }
    }
    return 0;
}
