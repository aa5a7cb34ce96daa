#include "client_thread_call.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

struct pending_call
{
    GSourceFunc call;
    gpointer data;
    std::mutex lock;
    std::condition_variable done_changed;
    bool done = false;
};

// The caller and the call each hold the call: a caller that stops waiting
// leaves it to the call to free.
using shared_call = std::shared_ptr<pending_call>;

gboolean run_once(gpointer data)
{
    const std::unique_ptr<shared_call> pending(static_cast<shared_call *>(data));
    (*pending)->call((*pending)->data);
    const std::lock_guard<std::mutex> locked((*pending)->lock);
    (*pending)->done = true;
    (*pending)->done_changed.notify_all();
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
    auto pending = std::make_shared<pending_call>();
    pending->call = call;
    pending->data = data;
    g_main_context_invoke(thread->context, run_once, new shared_call(pending));
    {
        std::unique_lock<std::mutex> locked(pending->lock);
        pending->done_changed.wait_for(locked, std::chrono::microseconds(timeout_us), [&] { return pending->done; });
    }
    gst_rtsp_thread_stop(thread);
}
