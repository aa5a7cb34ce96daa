// Under ThreadSanitizer the media probe is built with it too, and reports the
// races GStreamer's uninstrumented threads seem to have, ending itself at the
// first. The probes these tests start keep quiet: what is tested here is the
// index and its threads, whose reports this process still makes.
#include <glib.h>
#include <gtest/gtest.h>

namespace {

class QuietProbes : public ::testing::Environment
{
  public:
    void SetUp() override { g_setenv("TSAN_OPTIONS", "report_bugs=0", TRUE); }
};

const ::testing::Environment *const quiet = ::testing::AddGlobalTestEnvironment(new QuietProbes);

} // namespace
