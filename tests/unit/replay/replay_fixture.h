// What the replay handler tests share: a fresh recording host, the log
// captured and a SOAP context per test, and the device's file names.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "recording_host.h"

inline const std::string replay_conf = "/etc/ws/onvif/replay/replay.conf";
inline const std::string recordings_conf = "/etc/ws/onvif/recordings.conf";
inline const std::string rtsp_conf = "/etc/rtsp/rtsp.conf";

// Stores text as the session timeout the way a device would hold it.
inline void store_session_timeout(const std::string &text)
{
    test_host::host().files[replay_conf]["ReplayConfiguration"]["SessionTimeout"] = text;
}

// The fault list of a call that recorded exactly this one fault.
inline std::vector<test_host::recorded_fault> only_fault(const std::string &builder, int kind,
                                                         const std::optional<std::string> &text)
{
    return {test_host::recorded_fault{builder, kind, text}};
}

// How many parameter-file reads went to path.
inline size_t reads_of(const std::string &path)
{
    size_t count = 0;
    for (const auto &read : test_host::host().reads)
        count += read.path == path ? 1 : 0;
    return count;
}

class replay_handler_test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test_host::reset();
        test_host::capture_log();
    }

    struct soap *soap() { return &context_.soap; }
    size_t allocations() const { return context_.allocations(); }

private:
    test_host::soap_context context_;
};

template <typename Row>
class replay_handler_table_test : public replay_handler_test, public ::testing::WithParamInterface<Row>
{
};

// Names table rows by their name field for the test listing.
struct row_name
{
    template <typename Row> std::string operator()(const ::testing::TestParamInfo<Row> &info) const
    {
        return info.param.name;
    }
};

// Table rows live in this namespace; a failing row shows its name rather than
// its bytes.
namespace replay_test {

template <typename Row> auto operator<<(std::ostream &out, const Row &row) -> decltype(row.name, out)
{
    return out << row.name;
}

} // namespace replay_test
