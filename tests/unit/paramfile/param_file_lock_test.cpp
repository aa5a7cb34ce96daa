// The writers' lock: no other account can take it, and a writer waits for
// it only a bounded time.
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <string>

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "param_file.h"
#include "temporary_device_root.h"

namespace {

constexpr const char *group = "ReplayConfiguration";
constexpr const char *key = "SessionTimeout";
// Only keeps a hanging write from hanging the test run; nothing is asserted
// about how long a write takes.
constexpr auto guard = std::chrono::seconds(60);
constexpr uid_t nobody = 65534;

// A child process that takes a lock and keeps it until it is killed.
class LockHolder
{
  public:
    // Runs take in the child; what it writes to its report descriptor (one
    // byte) is what report() gives.
    template <typename Take> explicit LockHolder(Take take)
    {
        int report_pipe[2];
        int hold_pipe[2];
        if (pipe(report_pipe) != 0 || pipe(hold_pipe) != 0)
            return;
        child = fork();
        if (child == 0)
        {
            close(report_pipe[0]);
            close(hold_pipe[1]);
            const char result = take();
            if (write(report_pipe[1], &result, 1) != 1)
                _exit(1);
            char ignored;
            // Holds until the test kills it, or ends.
            while (read(hold_pipe[0], &ignored, 1) != 0)
                ;
            _exit(0);
        }
        close(report_pipe[1]);
        close(hold_pipe[0]);
        report_fd = report_pipe[0];
        hold_fd = hold_pipe[1];
    }
    LockHolder(const LockHolder &) = delete;
    LockHolder &operator=(const LockHolder &) = delete;
    ~LockHolder() { release(); }

    char report()
    {
        char result = '?';
        if (report_fd < 0 || read(report_fd, &result, 1) != 1)
            return '?';
        return result;
    }

    void release()
    {
        if (child > 0)
        {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            child = -1;
        }
        for (int *fd : {&report_fd, &hold_fd})
            if (*fd >= 0)
            {
                close(*fd);
                *fd = -1;
            }
    }

    pid_t child = -1;

  private:
    int report_fd = -1;
    int hold_fd = -1;
};

// 'L' when fd is now locked, 'N' when the lock is taken by someone else, 'E'
// when fd is no descriptor.
char try_lock(int fd)
{
    if (fd < 0)
        return 'E';
    return flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'L' : 'N';
}

class ParamFileLock : public TemporaryDeviceRoot
{
  protected:
    // A write on another thread; waited for within the guard, so that a
    // write that hangs fails the test instead of stopping the run.
    std::future<std::pair<gboolean, GError *>> start_write(const char *value)
    {
        return std::async(std::launch::async, [value] {
            GError *error = nullptr;
            const gboolean written =
                param_file_set_group_name_and_key_value_pairs(&error, replay_conf, group, key, G_TYPE_STRING, value,
                                                              nullptr);
            return std::make_pair(written, error);
        });
    }

    std::string lock_path() const { return host(replay_folder) + "/" + replay_lock_name; }
};

TEST_F(ParamFileLock, AnotherAccountCannotHoldWritersUp)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a second account";
    // The other account can reach the folder, as any account on a device
    // can.
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    put(replay_conf, "[ReplayConfiguration]\nSessionTimeout=PT1S\n");

    const std::string folder = host(replay_folder);
    const std::string lock_file = lock_path();
    LockHolder other([&folder, &lock_file] {
        if (setgid(nobody) != 0 || setuid(nobody) != 0)
            return 'U';
        // What such an account can open: the folder; and the lock file, if
        // it could make or open it.
        if (try_lock(open(folder.c_str(), O_RDONLY | O_DIRECTORY)) != 'L')
            return 'F';
        return try_lock(open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600));
    });
    ASSERT_EQ(other.report(), 'E') << "the other account could open the writers' lock file";

    auto write = start_write("PT3S");
    const bool finished = write.wait_for(guard) == std::future_status::ready;
    EXPECT_TRUE(finished) << "the write waits for the other account";
    other.release();
    auto [written, error] = write.get();
    EXPECT_TRUE(written) << error->message;
    g_clear_error(&error);
    EXPECT_NE(contents(replay_conf).find("SessionTimeout=PT3S\n"), std::string::npos);
}

TEST_F(ParamFileLock, WriterGivesUpOnAStuckHolderAndReadersGoOn)
{
    put(replay_conf, "[ReplayConfiguration]\nSessionTimeout=PT2S\n");
    // A writer of this account that stopped while holding the lock.
    const std::string lock_file = lock_path();
    LockHolder stuck([&lock_file] { return try_lock(open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600)); });
    ASSERT_EQ(stuck.report(), 'L');

    auto write = start_write("PT3S");
    g_autofree gchar *read = nullptr;
    g_autoptr(GError) read_error = nullptr;
    EXPECT_TRUE(param_file_get_key_value_pairs_from_group(&read_error, replay_conf, group, key, G_TYPE_STRING, &read,
                                                          nullptr));
    EXPECT_STREQ(read, "PT2S");

    ASSERT_EQ(write.wait_for(guard), std::future_status::ready) << "the write waits without bound";
    auto [written, error] = write.get();
    g_autoptr(GError) write_error = error;
    EXPECT_FALSE(written);
    ASSERT_NE(write_error, nullptr);
    EXPECT_TRUE(g_error_matches(write_error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_WRITE)) << write_error->message;
    EXPECT_NE(std::string(write_error->message).find(replay_conf), std::string::npos) << write_error->message;
    EXPECT_EQ(std::string(write_error->message).find(root), std::string::npos) << write_error->message;
    EXPECT_NE(contents(replay_conf).find("SessionTimeout=PT2S\n"), std::string::npos);

    // The lock file the stuck writer left is taken over, and removed after.
    stuck.release();
    EXPECT_TRUE(param_file_set_group_name_and_key_value_pairs(nullptr, replay_conf, group, key, G_TYPE_STRING, "PT3S",
                                                              nullptr));
    EXPECT_EQ(entries(replay_folder), std::set<std::string>{"replay.conf"});
}

TEST_F(ParamFileLock, LockFileThatIsNotPrivatelyOursIsRefused)
{
    struct
    {
        const char *what;
        void (*plant)(const std::string &lock_file, const std::string &elsewhere);
        bool needs_root;
    } const cases[] = {
        {"a link", [](const std::string &lock, const std::string &elsewhere) { symlink(elsewhere.c_str(), lock.c_str()); },
         false},
        {"a folder", [](const std::string &lock, const std::string &) { mkdir(lock.c_str(), 0700); }, false},
        {"open to others",
         [](const std::string &lock, const std::string &) {
             close(open(lock.c_str(), O_CREAT | O_WRONLY, 0600));
             chmod(lock.c_str(), 0644);
         },
         false},
        {"another account's",
         [](const std::string &lock, const std::string &) {
             close(open(lock.c_str(), O_CREAT | O_WRONLY, 0600));
             if (chown(lock.c_str(), nobody, nobody) != 0)
                 return;
         },
         true},
    };
    const std::string elsewhere = host("/elsewhere");
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.needs_root && geteuid() != 0)
            continue;
        put(replay_conf, "[ReplayConfiguration]\nSessionTimeout=PT1S\n");
        std::filesystem::remove_all(lock_path());
        c.plant(lock_path(), elsewhere);
        g_autoptr(GError) error = nullptr;
        EXPECT_FALSE(param_file_set_group_name_and_key_value_pairs(&error, replay_conf, group, key, G_TYPE_STRING,
                                                                   "PT2S", nullptr));
        EXPECT_TRUE(g_error_matches(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_WRITE));
        EXPECT_EQ(contents(replay_conf), "[ReplayConfiguration]\nSessionTimeout=PT1S\n");
        EXPECT_FALSE(std::filesystem::exists(elsewhere));
    }
}

} // namespace
