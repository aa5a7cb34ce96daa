// Loads of a small rtsp.conf, in a temporary device root, looking for the
// port as the replay URI does. A warm load finds the file as it was last
// loaded; a cold one finds it changed and reads it again.
#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>
#include <glib.h>

#include "bench_root.h"
#include "std2parser.h"

namespace {

constexpr const char *rtsp_conf = "/etc/rtsp/rtsp.conf";

void load_port(benchmark::State &state, bool cold)
{
    bench_root root;
    std::filesystem::create_directories(root.host("/etc/rtsp"));
    std::ofstream(root.host(rtsp_conf)) << "[Network]\nInterface=eth0\n[Network.RTSP]\nEnabled=yes\nPort=8554\n";
    for (auto _ : state)
    {
        if (cold)
            root.touch(rtsp_conf);
        std2parser *parser = std2parser_new();
        if (!std2parser_load_cfg(parser, rtsp_conf))
        {
            std2parser_free(parser);
            state.SkipWithError("rtsp.conf did not load");
            break;
        }
        const std2parser_cfg *entry = nullptr;
        while ((entry = std2parser_get_next_cfg(parser)) != nullptr && g_strcmp0(entry->key, "Port") != 0)
        {
        }
        benchmark::DoNotOptimize(entry);
        std2parser_free(parser);
    }
}
BENCHMARK_CAPTURE(load_port, std2parser_load_warm, false);
BENCHMARK_CAPTURE(load_port, std2parser_load_cold, true);

} // namespace
