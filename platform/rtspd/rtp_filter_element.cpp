/*
 * Builds the common parts of an RTP element with one input and one output. The class function
 * installs the two static templates, the pad function makes each instance's pads from those same
 * templates, and the register function makes the type known to GStreamer. Buffer and event
 * handling come from the caller's functions.
 */
#include "rtp_filter_element.h"

namespace {

GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("application/x-rtp"));
GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("application/x-rtp"));

} // namespace

void rtp_filter_element_class_init(GstElementClass *element_class, const char *longname, const char *description)
{
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(element_class, longname, "Filter/Network/RTP", description, "rtspd");
}

void rtp_filter_element_add_pads(GstElement *element, GstPadChainFunction chain, GstPadChainListFunction chain_list,
                                 GstPadEventFunction event, GstPad **sink, GstPad **src)
{
    *sink = gst_pad_new_from_static_template(&sink_template, "sink");
    gst_pad_set_chain_function(*sink, chain);
    gst_pad_set_chain_list_function(*sink, chain_list);
    gst_pad_set_event_function(*sink, event);
    // The proxy flags pass caps and allocation queries on to the element's other pad, so upstream
    // negotiates with what lies downstream.
    GST_PAD_SET_PROXY_CAPS(*sink);
    GST_PAD_SET_PROXY_ALLOCATION(*sink);
    gst_element_add_pad(element, *sink);
    *src = gst_pad_new_from_static_template(&src_template, "src");
    GST_PAD_SET_PROXY_CAPS(*src);
    gst_element_add_pad(element, *src);
}

void rtp_filter_element_register(gsize *registered, const char *name, GType type)
{
    // One thread gets in while the flag is 0 and others wait for the leave call, so the flag must
    // start at 0.
    if (g_once_init_enter(registered))
    {
        gst_element_register(nullptr, name, GST_RANK_NONE, type);
        g_once_init_leave(registered, 1);
    }
}
