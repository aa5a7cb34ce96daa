// Sanitizer builds only: LeakSanitizer defaults for the processes that load
// GStreamer (rtspd, the media probe).
//
// GLib drops its first block of quarks on purpose when a program registers
// more than it holds (lock-free readers may still use it), and GStreamer
// registers that many. The block is allocated by GLib's constructor while the
// library loads, so no leak of ours shares that stack; the full unwinder is
// needed to see it through GLib's frames.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:_dl_init\n";
}
