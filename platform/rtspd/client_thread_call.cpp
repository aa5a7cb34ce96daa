#include "client_thread_call.h"

namespace {

struct pending_call
{
    GSourceFunc call;
    gpointer data;
    GMutex lock;
    GCond done_changed;
    bool done = false;
    gint refs = 2; // the caller's and the call's
};

void release(pending_call *pending)
{
    if (!g_atomic_int_dec_and_test(&pending->refs))
        return;
    g_mutex_clear(&pending->lock);
    g_cond_clear(&pending->done_changed);
    delete pending;
}

gboolean run_once(gpointer data)
{
    auto *pending = static_cast<pending_call *>(data);
    pending->call(pending->data);
    g_mutex_lock(&pending->lock);
    pending->done = true;
    g_cond_signal(&pending->done_changed);
    g_mutex_unlock(&pending->lock);
    release(pending);
    return G_SOURCE_REMOVE;
}

} // namespace

void client_thread_call(GstRTSPServer *server, GSourceFunc call, gpointer data, gint64 timeout_us)
{
    g_autoptr(GstRTSPThreadPool) pool = gst_rtsp_server_get_thread_pool(server);
    GstRTSPContext ctx = {};
    ctx.server = server;
    // With the library's default of one client thread this is that thread,
    // taken up once more.
    GstRTSPThread *thread = gst_rtsp_thread_pool_get_thread(pool, GST_RTSP_THREAD_TYPE_CLIENT, &ctx);
    if (thread == nullptr)
    {
        call(data);
        return;
    }
    auto *pending = new pending_call{call, data, {}, {}, false, 2};
    g_mutex_init(&pending->lock);
    g_cond_init(&pending->done_changed);
    g_main_context_invoke(thread->context, run_once, pending);
    const gint64 until = g_get_monotonic_time() + timeout_us;
    g_mutex_lock(&pending->lock);
    while (!pending->done && g_cond_wait_until(&pending->done_changed, &pending->lock, until))
        ;
    g_mutex_unlock(&pending->lock);
    release(pending);
    gst_rtsp_thread_stop(thread);
}
