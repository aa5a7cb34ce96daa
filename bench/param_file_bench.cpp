// Reads and writes of a small replay.conf, in a temporary device root. A warm
// read finds the file as it was last read; a cold one finds it changed and
// reads it again.
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <glib.h>

#include "bench_root.h"
#include "param_file.h"

namespace {

constexpr const char *replay_conf = "/etc/ws/onvif/replay/replay.conf";
constexpr const char *group = "ReplayConfiguration";

// A device root holding a replay.conf like a device's.
struct replay_root : bench_root
{
    replay_root()
    {
        std::filesystem::create_directories(host("/etc/ws/onvif/replay"));
        g_autoptr(GError) error = nullptr;
        param_file_set_group_name_and_key_value_pairs(&error, replay_conf, group, "SessionTimeout", G_TYPE_STRING,
                                                      "PT30S", nullptr);
    }
};

void read_timeout(benchmark::State &state, bool cold)
{
    replay_root root;
    for (auto _ : state)
    {
        if (cold)
            root.touch(replay_conf);
        g_autoptr(GError) error = nullptr;
        g_autofree gchar *value = nullptr;
        if (!param_file_get_key_value_pairs_from_group(&error, replay_conf, group, "SessionTimeout", G_TYPE_STRING,
                                                       &value, nullptr))
        {
            state.SkipWithError(error->message);
            break;
        }
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK_CAPTURE(read_timeout, param_file_read_warm, false);
BENCHMARK_CAPTURE(read_timeout, param_file_read_cold, true);

void param_file_write(benchmark::State &state)
{
    const replay_root root;
    for (auto _ : state)
    {
        g_autoptr(GError) error = nullptr;
        if (!param_file_set_group_name_and_key_value_pairs(&error, replay_conf, group, "SessionTimeout",
                                                           G_TYPE_STRING, "PT90S", nullptr))
        {
            state.SkipWithError(error->message);
            break;
        }
    }
}
BENCHMARK(param_file_write);

} // namespace
