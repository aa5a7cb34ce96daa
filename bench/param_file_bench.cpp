// One read and one write of a small replay.conf per call, in a temporary
// device root.
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <glib.h>

#include "device_root.h"
#include "param_file.h"

namespace {

constexpr const char *replay_conf = "/etc/ws/onvif/replay/replay.conf";
constexpr const char *group = "ReplayConfiguration";

// A device root holding a replay.conf like a device's, removed at the end.
struct bench_root
{
    std::string path;

    bench_root()
    {
        g_autofree gchar *made = g_dir_make_tmp("paramfile-bench-XXXXXX", nullptr);
        path = made != nullptr ? made : "";
        device_root_set(path.c_str());
        std::filesystem::create_directories(path + "/etc/ws/onvif/replay");
        g_autoptr(GError) error = nullptr;
        param_file_set_group_name_and_key_value_pairs(&error, replay_conf, group, "SessionTimeout", G_TYPE_STRING,
                                                      "PT30S", nullptr);
    }
    ~bench_root()
    {
        device_root_set(nullptr);
        if (!path.empty())
            std::filesystem::remove_all(path);
    }
    bench_root(const bench_root &) = delete;
    bench_root &operator=(const bench_root &) = delete;
};

void param_file_read(benchmark::State &state)
{
    const bench_root root;
    for (auto _ : state)
    {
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
BENCHMARK(param_file_read);

void param_file_write(benchmark::State &state)
{
    const bench_root root;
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
