// A fresh device root in a temporary folder for each test, with the replay
// configuration folder in it, removed again afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "device_root.h"

inline constexpr const char *replay_folder = "/etc/ws/onvif/replay";
inline constexpr const char *replay_conf = "/etc/ws/onvif/replay/replay.conf";
// The writers' lock file beside replay.conf, there while a write is under way.
inline constexpr const char *replay_lock_name = ".replay.conf.lock";

class TemporaryDeviceRoot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_autoptr(GError) error = nullptr;
        g_autofree gchar *made = g_dir_make_tmp("paramfile-test-XXXXXX", &error);
        ASSERT_NE(made, nullptr) << error->message;
        root = made;
        device_root_set(root.c_str());
        std::filesystem::create_directories(host(replay_folder));
    }

    void TearDown() override
    {
        device_root_set(nullptr);
        std::filesystem::remove_all(root);
    }

    std::string host(const std::string &device_path) const { return root + device_path; }

    void put(const std::string &device_path, const std::string &contents, mode_t mode = 0644) const
    {
        std::ofstream(host(device_path), std::ios::binary) << contents;
        ASSERT_EQ(chmod(host(device_path).c_str(), mode), 0);
    }

    std::string contents(const std::string &device_path) const
    {
        std::ifstream in(host(device_path), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool exists(const std::string &device_path) const { return std::filesystem::exists(host(device_path)); }

    mode_t mode(const std::string &device_path) const
    {
        struct stat status = {};
        stat(host(device_path).c_str(), &status);
        return status.st_mode & 07777;
    }

    // The names in a device folder: shows a temporary file left behind.
    std::set<std::string> entries(const std::string &device_folder) const
    {
        std::set<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(host(device_folder)))
            names.insert(entry.path().filename().string());
        return names;
    }

    std::string root;
};
