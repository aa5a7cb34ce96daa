// What rtspd's own RTP elements (the stamp, the end mark) share: a sink and
// a source pad of RTP that pass caps and allocation through, and their
// registration for launch text.
#pragma once

#include <gst/gst.h>

// Adds the pad templates and the element's description to its class.
void rtp_filter_element_class_init(GstElementClass *element_class, const char *longname, const char *description);

// Makes and adds the element's sink pad (with these functions) and source pad.
void rtp_filter_element_add_pads(GstElement *element, GstPadChainFunction chain, GstPadChainListFunction chain_list,
                                 GstPadEventFunction event, GstPad **sink, GstPad **src);

// Registers the element type under name once, from any thread; registered
// is the caller's own static flag.
void rtp_filter_element_register(gsize *registered, const char *name, GType type);
