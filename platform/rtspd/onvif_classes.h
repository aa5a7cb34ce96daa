// gst-rtsp-server 1.22's ONVIF classes, as C++ needs them: their headers
// declare the functions without C linkage, and no g_autoptr cleanup for the
// server, client and media (G_DECLARE_FINAL_TYPE of a subclass needs its
// parent's).
#pragma once

// Everything they build on first, so that only their own declarations come
// in below.
#include <gst/rtsp-server/rtsp-server.h>

extern "C" {
#include <gst/rtsp-server/rtsp-onvif-client.h>
#include <gst/rtsp-server/rtsp-onvif-media-factory.h>
#include <gst/rtsp-server/rtsp-onvif-media.h>
#include <gst/rtsp-server/rtsp-onvif-server.h>
}

G_DEFINE_AUTOPTR_CLEANUP_FUNC(GstRTSPOnvifServer, g_object_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC(GstRTSPOnvifClient, g_object_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC(GstRTSPOnvifMedia, g_object_unref)
