/*
 * Queues answers in a heap whose top is the earliest due, so finding the next deadline and
 * draining due answers need only look there.
 */
#include "pending_answers.h"

bool pending_answers::add(pending_answer answer)
{
    if (waiting.size() >= capacity)
        return false;
    waiting.push(std::move(answer));
    return true;
}

gint64 pending_answers::next_due_us(void) const
{
    return waiting.empty() ? G_MAXINT64 : waiting.top().due_us;
}

void pending_answers::take_due(gint64 now_us, std::vector<pending_answer> *due)
{
    while (!waiting.empty() && waiting.top().due_us <= now_us)
    {
        due->push_back(waiting.top());
        waiting.pop();
    }
}
