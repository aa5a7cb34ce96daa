/*
 * Before a PLAY takes effect, its CSeq goes to the stamp, for packets not yet payloaded, and to
 * the end marks, for packets they still hold. The end marks also learn whether the pipeline was
 * prerolled at that moment, which is sampled once so that they all get the same answer.
 */
#include "replay_play_cseq.h"

#include "replay_end_mark.h"
#include "replay_media.h"

namespace {

struct play_cseq
{
    guint cseq;
    gboolean prerolled;
};

// A paused pipeline whose sinks have prerolled: they send nothing until it
// plays again. A sink still playing may be sending what it holds.
gboolean prerolled(GstElement *element)
{
    g_autoptr(GstObject) pipeline = gst_object_get_parent(GST_OBJECT(element));
    GstState state = GST_STATE_VOID_PENDING;
    // The zero timeout asks without waiting, so a state change still under way does not return
    // SUCCESS and counts as not prerolled.
    return pipeline != nullptr && GST_IS_ELEMENT(pipeline) &&
           gst_element_get_state(GST_ELEMENT(pipeline), &state, nullptr, 0) == GST_STATE_CHANGE_SUCCESS &&
           state == GST_STATE_PAUSED;
}

} // namespace

void replay_play_cseq_give(GstRTSPMedia *media, guint cseq)
{
    g_autoptr(GstElement) element = gst_rtsp_media_get_element(media);
    g_autoptr(GstElement) stamp = gst_bin_get_by_name(GST_BIN(element), REPLAY_MEDIA_STAMP_NAME);
    if (stamp != nullptr)
        g_object_set(stamp, "cseq", cseq, nullptr);
    play_cseq play{cseq, prerolled(element)};
    g_autoptr(GstIterator) marks = gst_bin_iterate_all_by_element_factory_name(GST_BIN(element), REPLAY_END_MARK_NAME);
    // The loop finishes before this function returns, so the callback may point at play on the
    // stack.
    gst_iterator_foreach(
        marks,
        [](const GValue *mark, gpointer data) {
            const play_cseq *play = static_cast<const play_cseq *>(data);
            replay_end_mark_set_cseq(REPLAY_END_MARK(g_value_get_object(mark)), play->cseq, play->prerolled);
        },
        &play);
}
