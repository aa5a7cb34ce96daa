/*
 * Drives event subscriptions from creation to expiry: events are raised through device_events,
 * filtered into the queue of each subscription and taken out again by pulls. The fixture starts
 * the pull points with small limits before each test and stops them afterwards, because they and
 * the device events are state shared by the whole process. A token and its user together name a
 * subscription. A pull is answered at once, is left waiting for a callback, or is refused as busy
 * or unknown. The waiting tests use real time, so their sleeps and timeouts depend on each other.
 */
#include "pull_points.h"

#include <gtest/gtest.h>

#include <atomic>

#include "device_events.h"

namespace {

// Long enough that no subscription expires during a test. Expiry is an absolute wall-clock time in
// microseconds, so this is added to g_get_real_time().
constexpr gint64 an_hour_us = gint64{3600} * G_USEC_PER_SEC;

class PullPoints : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Properties still held from an earlier test would reach new subscriptions as initialized
        // messages, so they are cleared before anything subscribes.
        device_events_clear();
        // Small enough to be reached with a few calls: two users at their limit of 3 fill the 6
        // places in all, and a fifth message overflows a queue of 4.
        pull_point_limits limits;
        limits.in_all = 6;
        limits.per_user = 3;
        limits.messages = 4;
        pull_points_start(limits);
    }

    void TearDown() override
    {
        pull_points_stop();
        device_events_clear();
    }

    // Creates a subscription that lasts an hour and returns its token. Without an expression the
    // filter has no topics and passes every event.
    static std::string subscribe(const std::string &user, const char *expression = nullptr)
    {
        event_filter filter;
        std::string reason;
        if (expression)
        {
            filter.topics.emplace_back();
            EXPECT_TRUE(topic_filter_parse("http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet", expression,
                                           {{"tns1", "http://www.onvif.org/ver10/topics"}}, &filter.topics.back(),
                                           &reason));
        }
        std::string token;
        pull_points_create(user, filter, g_get_real_time() + an_hour_us, &token);
        return token;
    }

    // Raises a plain event. The recording token is its only source item, and pull() reads that
    // item back to tell the messages apart.
    static void raise(const char *topic, const char *recording)
    {
        event_message message;
        message.topic = topic;
        message.source = {{"RecordingToken", recording}};
        device_events_notify(message);
    }

    // The recordings of the messages pulled at once.
    static std::vector<std::string> pull(const std::string &token, const std::string &user, size_t limit = 100)
    {
        pulled now;
        // A wait of 0 is answered at once even if there is nothing to give, so no callback is
        // needed. The default limit of 100 is far above the 4 messages a queue holds, so such a
        // pull empties it.
        EXPECT_EQ(pull_points_pull(token, user, limit, 0, &now, nullptr), pull_point_outcome::answered);
        std::vector<std::string> recordings;
        for (const event_message &message : now.messages)
            recordings.push_back(message.source.at(0).value);
        return recordings;
    }
};

TEST_F(PullPoints, EachSubscriptionGetsTheEventsItsFilterPasses)
{
    const std::string all = subscribe("viewer");
    // The "//." at the end takes in the topics below RecordingConfig, so R1 passes and R2, raised
    // under RecordingHistory, does not.
    const std::string config = subscribe("viewer", "tns1:RecordingConfig//.");
    raise("RecordingConfig/CreateRecording", "R1");
    raise("RecordingHistory/Recording/State", "R2");
    EXPECT_EQ(pull(all, "viewer"), (std::vector<std::string>{"R1", "R2"}));
    EXPECT_EQ(pull(config, "viewer"), (std::vector<std::string>{"R1"}));
    // A pull removes what it returns, so the second one finds nothing.
    EXPECT_EQ(pull(all, "viewer"), std::vector<std::string>{});
}

TEST_F(PullPoints, PropertiesAreInitializedOnSubscribingAndSynchronizing)
{
    // Set before anyone subscribes, so the message can only come from the state that is held, not
    // from a change.
    device_events_property_set("RecordingHistory/Recording/State", {{"RecordingToken", "R1"}}, {{"IsRecording", "false"}});
    const std::string token = subscribe("viewer");
    pulled now;
    ASSERT_EQ(pull_points_pull(token, "viewer", 10, 0, &now, nullptr), pull_point_outcome::answered);
    ASSERT_EQ(now.messages.size(), 1u);
    EXPECT_EQ(now.messages[0].property, property_operation::initialized);
    // The same data again is no change; other data is, and going is Deleted.
    device_events_property_set("RecordingHistory/Recording/State", {{"RecordingToken", "R1"}}, {{"IsRecording", "false"}});
    device_events_property_set("RecordingHistory/Recording/State", {{"RecordingToken", "R1"}}, {{"IsRecording", "true"}});
    device_events_property_delete("RecordingHistory/Recording/State", {{"RecordingToken", "R1"}});
    device_events_property_delete("RecordingHistory/Recording/State", {{"RecordingToken", "R1"}});
    // By now the property has been deleted, so synchronizing finds nothing to repeat. Only the
    // change to "true" and the first of the two deletions are queued.
    ASSERT_TRUE(pull_points_synchronize(token, "viewer"));
    // Cleared so that the message from the first pull cannot be counted again.
    now = {};
    ASSERT_EQ(pull_points_pull(token, "viewer", 10, 0, &now, nullptr), pull_point_outcome::answered);
    std::vector<property_operation> operations;
    for (const event_message &message : now.messages)
        operations.push_back(message.property);
    EXPECT_EQ(operations, (std::vector<property_operation>{property_operation::changed, property_operation::deleted}))
        << "nothing held is initialized again";
}

TEST_F(PullPoints, MessagesAreBoundedOldestDropped)
{
    const std::string token = subscribe("viewer");
    // The counter is compared with its earlier value, so drops from before this test do not
    // matter.
    const guint64 dropped = pull_points_dropped();
    for (const char *recording : {"R1", "R2", "R3", "R4", "R5", "R6"})
        raise("RecordingConfig/CreateRecording", recording);
    // Six events meet a queue of four, so R1 and R2 are lost. The pulls then take three and one,
    // oldest first.
    EXPECT_EQ(pull_points_dropped() - dropped, 2u);
    EXPECT_EQ(pull(token, "viewer", 3), (std::vector<std::string>{"R3", "R4", "R5"}));
    EXPECT_EQ(pull(token, "viewer", 3), (std::vector<std::string>{"R6"}));
}

TEST_F(PullPoints, SubscriptionsAreBoundedPerUserAndInAll)
{
    // With three places per user, the fourth subscription pushes out viewer[0] and leaves
    // viewer[1] to viewer[3].
    std::vector<std::string> viewer;
    for (int i = 0; i < 4; i++)
        viewer.push_back(subscribe("viewer"));
    pulled now;
    EXPECT_EQ(pull_points_pull(viewer[0], "viewer", 1, 0, &now, nullptr), pull_point_outcome::unknown)
        << "a user's oldest makes room for its newest";
    const std::string operator_first = subscribe("operator");
    for (int i = 0; i < 2; i++)
        subscribe("operator");
    EXPECT_EQ(pull_points_count(), 6u);
    // All taken: the user holding most gives up its oldest, never another's.
    subscribe("admin");
    // Viewer and operator hold three each when admin arrives. The place comes from the viewer,
    // whose viewer[1] is older than operator_first, which leaves 2 + 3 + 1 = 6.
    EXPECT_EQ(pull_points_count(), 6u);
    EXPECT_EQ(pull_points_pull(operator_first, "operator", 1, 0, &now, nullptr), pull_point_outcome::answered);
    EXPECT_EQ(pull_points_pull(viewer[1], "viewer", 1, 0, &now, nullptr), pull_point_outcome::unknown);
    EXPECT_EQ(pull_points_pull(viewer[3], "viewer", 1, 0, &now, nullptr), pull_point_outcome::answered);
    EXPECT_EQ(pull_points_pull(viewer[3], "operator", 1, 0, &now, nullptr), pull_point_outcome::unknown)
        << "another user's subscription is unknown to a user";
}

TEST_F(PullPoints, AWaitingPullIsAnsweredByAnEventItsTimeoutOrItsEnd)
{
    // One way for a waiting pull to end, and how many messages its answer then carries. The
    // lambdas capture nothing, so they convert to plain function pointers.
    struct ending
    {
        const char *name;
        void (*end)(const std::string &token);
        size_t messages;
    };
    const ending endings[] = {
        {"an event", [](const std::string &) { raise("RecordingConfig/CreateRecording", "R1"); }, 1},
        {"the timeout", [](const std::string &) { g_usleep(300 * 1000); }, 0},
        {"unsubscribing", [](const std::string &token) { pull_points_unsubscribe(token, "viewer"); }, 0},
    };
    for (const ending &each : endings)
    {
        const std::string token = subscribe("viewer");
        // Atomic because the answer comes from another thread: this one only sleeps and polls, yet
        // the timeout still has to be answered.
        std::atomic<int> answers{0};
        std::atomic<size_t> messages{0};
        pulled now;
        // The wait of 200 ms is shorter than the 300 ms slept in the timeout case, so that pull
        // has run out before the polling starts.
        ASSERT_EQ(pull_points_pull(token, "viewer", 10, 200 * 1000, &now,
                                   [&](const pulled &given) {
                                       messages = given.messages.size();
                                       answers++;
                                   }),
                  pull_point_outcome::waiting)
            << each.name;
        each.end(token);
        // Polls for up to about a second, 100 times 10 ms, and stops at the first answer.
        for (int i = 0; i < 100 && answers == 0; i++)
            g_usleep(10 * 1000);
        EXPECT_EQ(answers, 1) << each.name;
        EXPECT_EQ(messages, each.messages) << each.name;
        pull_points_unsubscribe(token, "viewer");
    }
}

// ONVIF Core: a pull while another waits is refused; the waiting one goes
// on and takes what comes.
TEST_F(PullPoints, APullWhileAnotherWaitsIsRefused)
{
    const std::string token = subscribe("viewer", "tns1:RecordingConfig//.");
    std::atomic<int> answers{0};
    std::atomic<size_t> messages{0};
    pulled now;
    // Waits 5 seconds, well beyond the polling below, so an answer seen there comes from the event
    // and not from the timeout.
    ASSERT_EQ(pull_points_pull(token, "viewer", 10, 5 * G_USEC_PER_SEC, &now,
                               [&](const pulled &given) {
                                   messages = given.messages.size();
                                   answers++;
                               }),
              pull_point_outcome::waiting);
    // A pull that would not wait is refused just like one that would.
    const gint64 waits_us[] = {0, G_USEC_PER_SEC};
    for (gint64 wait_us : waits_us)
        EXPECT_EQ(pull_points_pull(token, "viewer", 10, wait_us, &now, [](const pulled &) {}),
                  pull_point_outcome::busy)
            << wait_us;
    EXPECT_EQ(answers, 0);
    raise("RecordingConfig/CreateRecording", "R1");
    for (int i = 0; i < 100 && answers == 0; i++)
        g_usleep(10 * 1000);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(messages, 1u);
    // The message went to the waiting pull, so nothing is left. The pull also shows that the
    // subscription is no longer busy.
    EXPECT_TRUE(pull(token, "viewer").empty()) << "pulled again once answered";
}

TEST_F(PullPoints, ExpiredSubscriptionsAreGone)
{
    std::string token;
    pull_points_create("viewer", {}, g_get_real_time() + 100 * 1000, &token);
    // Renewing moves the expiry to 200 ms from now, still within the sleep of 300 ms that follows.
    EXPECT_TRUE(pull_points_renew(token, "viewer", g_get_real_time() + 200 * 1000));
    g_usleep(300 * 1000);
    pulled now;
    EXPECT_EQ(pull_points_pull(token, "viewer", 1, 0, &now, nullptr), pull_point_outcome::unknown);
    // Renewing cannot bring an expired subscription back, even with a time well in the future.
    EXPECT_FALSE(pull_points_renew(token, "viewer", g_get_real_time() + an_hour_us));
}

TEST_F(PullPoints, TokensAreUnguessable)
{
    const std::string one = subscribe("viewer");
    const std::string other = subscribe("viewer");
    EXPECT_NE(one, other);
    // The token is 32 lower-case hexadecimal digits, room for 128 bits.
    EXPECT_EQ(one.size(), 32u);
    EXPECT_EQ(one.find_first_not_of("0123456789abcdef"), std::string::npos);
}

} // namespace
