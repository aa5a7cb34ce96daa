#include "write_lock.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unordered_map>

#include "write_error.h"

namespace {

// Long enough for any honest writer, short enough that a request waiting
// for a stuck one still gets an answer.
constexpr auto wait_bound = std::chrono::seconds(5);
constexpr auto poll_interval = std::chrono::milliseconds(10);

// One queue per lock file, kept for the life of the process (a process
// writes few distinct files). Never destroyed, so a thread still writing at
// exit finds it intact.
writer_queue &path_queue(const std::string &lock_path)
{
    static std::mutex table_mutex;
    static auto *table = new std::unordered_map<std::string, std::unique_ptr<writer_queue>>();
    const std::lock_guard<std::mutex> guard(table_mutex);
    auto &entry = (*table)[lock_path];
    if (!entry)
        entry = std::make_unique<writer_queue>();
    return *entry;
}

// The lock file, made if missing. A link, or a file that another account
// could open, is refused rather than used: whoever can open it can hold it.
int open_lock_file(const std::string &lock_path, const gchar *device_path, struct stat *status, GError **error)
{
    unique_fd file(open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
    if (file.fd < 0)
    {
        write_error_set(error, device_path, "opening its lock file", errno);
        return -1;
    }
    if (fstat(file.fd, status) != 0)
    {
        write_error_set(error, device_path, "checking its lock file", errno);
        return -1;
    }
    if (!S_ISREG(status->st_mode) || status->st_uid != geteuid() || (status->st_mode & 077) != 0)
    {
        write_error_set(error, device_path, "its lock file is not a private regular file of this user", 0);
        return -1;
    }
    return file.release();
}

} // namespace

gboolean write_lock_take(const gchar *host_folder, const gchar *name, const gchar *device_path, write_lock *lock,
                         GError **error)
{
    const auto deadline = std::chrono::steady_clock::now() + wait_bound;
    const std::string lock_path = std::string(host_folder) + "/." + name + ".lock";

    writer_queue &queue = path_queue(lock_path);
    if (!queue.enter_until(deadline))
        return write_error_set(error, device_path, "another writer kept it locked too long", 0);
    writer_turn in_process(&queue);

    for (;;)
    {
        struct stat held;
        unique_fd file(open_lock_file(lock_path, device_path, &held, error));
        if (file.fd < 0)
            return FALSE;
        for (;;)
        {
            if (flock(file.fd, LOCK_EX | LOCK_NB) == 0)
                break;
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK)
                return write_error_set(error, device_path, "locking it", errno);
            if (std::chrono::steady_clock::now() >= deadline)
                return write_error_set(error, device_path, "another writer kept it locked too long", 0);
            std::this_thread::sleep_for(poll_interval);
        }
        // The writer before removed the file while holding it: this lock
        // guards nothing any more.
        struct stat named;
        if (lstat(lock_path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
        {
            lock->in_process = std::move(in_process);
            lock->path = lock_path;
            lock->file.fd = file.release();
            return TRUE;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return write_error_set(error, device_path, "another writer kept it locked too long", 0);
    }
}
