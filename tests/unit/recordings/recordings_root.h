// A fresh device root in a temporary folder for each test, with the folder of
// the recordings configuration in it, removed again afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <glib.h>
#include <gtest/gtest.h>

#include "device_root.h"
#include "recordings.h"

// Base for fixtures that need files at device paths. The device root is set for the whole process,
// so tests sharing it cannot run side by side in one process. A derived SetUp must call this one
// before it uses host() or put().
class RecordingsRoot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_autoptr(GError) error = nullptr;
        g_autofree gchar *made = g_dir_make_tmp("recordings-test-XXXXXX", &error);
        ASSERT_NE(made, nullptr) << error->message;
        root = made;
        device_root_set(root.c_str());
        std::filesystem::create_directories(host("/etc/ws/onvif"));
    }

    void TearDown() override
    {
        // The root is reset before its folder goes, so no later lookup is sent to a deleted
        // folder.
        device_root_set(nullptr);
        std::filesystem::remove_all(root);
    }

    // Plain joining, so device_path must start with a slash: "/media" becomes the root followed by
    // "/media".
    std::string host(const std::string &device_path) const { return root + device_path; }

    void put(const std::string &device_path, const std::string &contents) const
    {
        // Missing parent folders are made first, since opening a stream for writing creates only
        // the file. An existing file is replaced, not appended to.
        std::filesystem::create_directories(std::filesystem::path(host(device_path)).parent_path());
        std::ofstream(host(device_path), std::ios::binary) << contents;
    }

    void put_recordings(const std::string &contents) const { put(recordings_default_config_path, contents); }

    std::string root;
};
