/*
 * The mutex makes the two sides' order irrelevant: an early answer is stored until the
 * connection's thread asks, a late one resumes the suspended connection.
 */
#include "later_answer.h"

#include <microhttpd.h>

bool http_later_answer::give(http_answer given_answer)
{
    std::lock_guard<std::mutex> guard(lock);
    if (given)
        return false;
    given = true;
    answer = std::move(given_answer);
    if (suspended)
    {
        MHD_resume_connection(suspended);
        suspended = nullptr;
    }
    return true;
}

bool http_later_answer::taken_or_suspend(MHD_Connection *connection, http_answer *taken)
{
    std::lock_guard<std::mutex> guard(lock);
    if (given)
    {
        *taken = std::move(answer);
        answer = {};
        return true;
    }
    if (!suspended)
    {
        // Recorded and suspended under the lock, so give() cannot resume it too early.
        suspended = connection;
        MHD_suspend_connection(connection);
    }
    return false;
}
