// ThreadSanitizer builds only. The sanitizer runtimes of this toolchain do
// not intercept pthread_mutex_clocklock, which libstdc++ uses for the timed
// waits of std::timed_mutex on the steady clock: a mutex taken that way looks
// never locked, and every access it guards a race. This takes such a lock
// through pthread_mutex_timedlock, which the runtime does see, with the
// deadline moved onto the real-time clock.
#include <errno.h>
#include <pthread.h>
#include <time.h>

int pthread_mutex_clocklock(pthread_mutex_t *mutex, clockid_t clock, const struct timespec *deadline)
{
    struct timespec now;
    struct timespec real_now;
    if (clock_gettime(clock, &now) != 0 || clock_gettime(CLOCK_REALTIME, &real_now) != 0)
        return EINVAL;
    long long nanoseconds = (deadline->tv_sec - now.tv_sec) * 1000000000LL + (deadline->tv_nsec - now.tv_nsec);
    if (nanoseconds < 0)
        nanoseconds = 0;
    nanoseconds += real_now.tv_nsec;
    const struct timespec real_deadline = {real_now.tv_sec + (time_t)(nanoseconds / 1000000000LL),
                                           (long)(nanoseconds % 1000000000LL)};
    return pthread_mutex_timedlock(mutex, &real_deadline);
}
