// Interface header for the benchmark's own small gSOAP generation: gSOAP's
// xsd:duration serializer (custom/duration.c) with the duration as LONG64 in
// milliseconds. Kept apart from the device's bindings, where xsd__duration is
// a string.
#import "custom/duration.h"

//gsoap zozb schema namespace: urn:zuzeror-ove-zer:bench
// soapcpp2 wants at least one type of its own to lay out.
struct zozb__holder
{
    xsd__duration value;
};
