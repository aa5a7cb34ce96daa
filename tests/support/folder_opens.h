// Counts the opens of the files in one folder, as the kernel reports them
// (inotify): shows that a read was served without opening its file, with no
// hook in the code under test. The kernel queues an event before open()
// returns, so the count is complete as soon as the call that opened returns.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>

#include <gtest/gtest.h>

class folder_opens
{
public:
    explicit folder_opens(const std::string &folder)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(fd_, 0) << "inotify_init1: " << errno;
        EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_OPEN), 0) << folder << ": " << errno;
    }
    ~folder_opens()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    folder_opens(const folder_opens &) = delete;
    folder_opens &operator=(const folder_opens &) = delete;

    // The opens of the file name in the folder since the last call for it.
    int take(const std::string &name)
    {
        collect();
        const int count = counts_[name];
        counts_.erase(name);
        return count;
    }

private:
    void collect()
    {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            if (got <= 0) {
                EXPECT_TRUE(got < 0 && errno == EAGAIN) << "inotify read: " << errno;
                return;
            }
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                EXPECT_EQ(event->mask & IN_Q_OVERFLOW, 0u) << "inotify queue overflowed";
                if ((event->mask & IN_OPEN) != 0 && event->len > 0)
                    counts_[event->name]++;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    int fd_;
    std::map<std::string, int> counts_;
};
