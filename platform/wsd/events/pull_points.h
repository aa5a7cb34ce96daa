// The pull-point subscriptions: each collects the device's events that pass
// its filter until it is pulled, renewed, unsubscribed or expires. Bounded in
// all and per user (a full user's oldest makes room for its newest; when all
// are taken, the expired and then the oldest of the user holding most), in
// messages each (the oldest dropped, counted). A pull that waits holds a
// callback, answered from the pull points' one timer thread or from the
// thread that raised the event.
#pragma once

#include <glib.h>

#include <functional>
#include <string>
#include <vector>

#include "event_message.h"
#include "event_filter.h"

struct pull_point_limits
{
    size_t in_all = 1000;
    size_t per_user = 100;
    size_t messages = 500; // kept per subscription
    gint64 longest_wait_us = gint64{60} * G_USEC_PER_SEC;
};

// Starts the timer thread and listens to the device's events.
void pull_points_start(const pull_point_limits &limits);
// Answers every waiting pull and forgets every subscription.
void pull_points_stop(void);

// A new subscription of user; its token (the unguessable part of its
// address) in *token. Its first messages are the properties' Initialized.
void pull_points_create(const std::string &user, event_filter filter, gint64 termination_us, std::string *token);

struct pulled
{
    std::vector<event_message> messages;
    gint64 termination_us = 0;
};
using pull_answer = std::function<void(const pulled &answer)>;

enum class pull_point_outcome
{
    answered, // *now holds the answer
    waiting,  // answer is called once messages come or the wait ends
    unknown,  // no such subscription of this user
    busy,     // another pull of the subscription waits; nothing is taken
};

// Takes up to limit messages; with none waiting, waits up to wait_us for
// them. While one pull of a subscription waits, another is refused (ONVIF
// Core's UnableToGetMessagesFault) and the waiting one goes on.
pull_point_outcome pull_points_pull(const std::string &token, const std::string &user, size_t limit, gint64 wait_us,
                                    pulled *now, pull_answer answer);

// The longest a pull waits, as chosen at the start.
gint64 pull_points_longest_wait_us(void);

// The properties' Initialized messages are queued again. FALSE when unknown.
bool pull_points_synchronize(const std::string &token, const std::string &user);
// FALSE when unknown.
bool pull_points_renew(const std::string &token, const std::string &user, gint64 termination_us);
bool pull_points_unsubscribe(const std::string &token, const std::string &user);

// For tests and the bench: subscriptions held, messages dropped so far.
size_t pull_points_count(void);
guint64 pull_points_dropped(void);
