// The command line: what is accepted, what it means, what is refused.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <string>
#include <vector>

#include "options.h"

namespace {

// What one parse gave. The error text stays empty unless options_parse set a GError, so a test can
// print it in a failure message in either case.
struct parse_result
{
    bool ok;
    wsd_options options;
    std::string error;
};

// Runs options_parse on a command line made from the arguments. They are taken by value because
// argv needs writable strings: the function puts the program name in front and hands out pointers
// into its own copy.
parse_result parse(std::vector<std::string> arguments)
{
    // The parser gets argv as main would, with the program name first. It has to go in before the
    // pointers are taken, since an insertion moves the strings and would leave the pointers
    // dangling.
    arguments.insert(arguments.begin(), "wsd");
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    // A null pointer ends argv, as in main, but is not counted: parse({"--help"}) passes a count
    // of 2 with an array of three pointers.
    argv.push_back(nullptr);
    parse_result result;
    // The GError is freed when this function returns, so its message is copied into the result
    // instead of being pointed to.
    g_autoptr(GError) error = nullptr;
    result.ok = options_parse(static_cast<int>(arguments.size()), argv.data(), &result.options, &error);
    if (error)
        result.error = error->message;
    return result;
}

// Turns the stored binary socket addresses back into ADDR:PORT text in the order of the listeners,
// so that tests compare readable strings. Only a colon is put between the parts, so the brackets
// in "[::1]:8081" have to come from socket_address_host_port.
std::vector<std::string> listen_texts(const wsd_options &options)
{
    std::vector<std::string> texts;
    for (const socket_address &address : options.listen)
    {
        std::string host;
        int port;
        socket_address_host_port(reinterpret_cast<const sockaddr *>(&address.storage), address.length, &host, &port);
        texts.push_back(host + ":" + std::to_string(port));
    }
    return texts;
}

TEST(options, defaults)
{
    parse_result result = parse({});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(listen_texts(result.options), std::vector<std::string>{"127.0.0.1:8080"});
    EXPECT_EQ(result.options.root, "/");
    EXPECT_TRUE(result.options.plugins.empty());
    EXPECT_EQ(result.options.users, "/etc/ws/users.conf");
    // The users path has a default, so the path alone cannot tell whether --users was given. This
    // flag can: it is false here and true once the option is used.
    EXPECT_FALSE(result.options.users_given);
    EXPECT_EQ(result.options.recordings, "/etc/ws/onvif/recordings.conf");
    // One thread for each CPU this process may run on.
    cpu_set_t usable;
    ASSERT_EQ(sched_getaffinity(0, sizeof usable, &usable), 0);
    // The default is capped at 256, the highest count that --threads takes. A process that may run
    // on 8 CPUs gets 8 threads, one that may run on 300 gets 256.
    EXPECT_EQ(result.options.threads, std::min(CPU_COUNT(&usable), 256));
    EXPECT_EQ(result.options.limits.first_byte_seconds, 3u);
    EXPECT_EQ(result.options.limits.head_seconds, 5u);
    EXPECT_EQ(result.options.replay_memory_mib, 32u);
    EXPECT_FALSE(result.options.print_capabilities);
    EXPECT_FALSE(result.options.help);
}

TEST(options, every_option_given)
{
    // Values come both as the next argument and joined with "=". --listen and --plugin may be
    // repeated and keep their order, and port 0 is accepted and kept as 0.
    parse_result result = parse({"--listen", "127.0.0.1:0", "--listen=[::1]:8081", "--root", "/tmp/root",
                                 "--plugin", "a.so", "--plugin", "/lib/b.so", "--users", "/tmp/root/users.conf",
                                 "--recordings", "/etc/rec.conf", "--threads", "8", "--first-byte-timeout", "2",
                                 "--head-timeout", "7", "--replay-memory", "4", "--print-capabilities"});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(listen_texts(result.options), (std::vector<std::string>{"127.0.0.1:0", "[::1]:8081"}));
    EXPECT_EQ(result.options.root, "/tmp/root");
    EXPECT_EQ(result.options.plugins, (std::vector<std::string>{"a.so", "/lib/b.so"}));
    EXPECT_EQ(result.options.users, "/tmp/root/users.conf");
    EXPECT_TRUE(result.options.users_given);
    EXPECT_EQ(result.options.recordings, "/etc/rec.conf");
    EXPECT_EQ(result.options.threads, 8);
    EXPECT_EQ(result.options.limits.first_byte_seconds, 2u);
    EXPECT_EQ(result.options.limits.head_seconds, 7u);
    EXPECT_EQ(result.options.replay_memory_mib, 4u);
    EXPECT_TRUE(result.options.print_capabilities);
}

TEST(options, logging_advertising_and_the_pid_file)
{
    parse_result defaults = parse({});
    ASSERT_TRUE(defaults.ok) << defaults.error;
    EXPECT_FALSE(defaults.options.access_log);
    EXPECT_EQ(defaults.options.log_level, G_LOG_LEVEL_MESSAGE);
    EXPECT_TRUE(defaults.options.advertise.empty());
    // An empty string means that no pid file was asked for. The refused cases below include
    // "--pid-file=", so an empty value cannot be given by hand.
    EXPECT_EQ(defaults.options.pid_file, "");

    // "Debug" shows that level names are taken in any case. Two listeners are given because two
    // advertised addresses need one listener each.
    parse_result result = parse({"--access-log", "--log-level", "Debug", "--pid-file", "/run/wsd.pid",
                                 "--listen", "127.0.0.1:0", "--listen", "127.0.0.2:0", "--advertise",
                                 "HTTP://Camera.Example:80/", "--advertise", "https://[2001:db8::1]:9443"});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.options.access_log);
    EXPECT_EQ(result.options.log_level, G_LOG_LEVEL_DEBUG);
    EXPECT_EQ(result.options.pid_file, "/run/wsd.pid");
    EXPECT_EQ(result.options.advertise,
              (std::vector<std::string>{"http://camera.example", "https://[2001:db8::1]:9443"}));
}

TEST(options, help)
{
    // Asking for help is a successful parse with a flag set, not an error.
    parse_result result = parse({"--help"});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.options.help);
    std::string help = options_help();
    // Only the option names are looked for, so the wording of the help text can change without
    // breaking this test.
    for (const char *option : {"--listen", "--root", "--plugin", "--users", "--recordings", "--threads",
                               "--replay-memory", "--print-capabilities", "--advertise", "--access-log",
                               "--log-level", "--pid-file", "--help"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

// A command line that must be refused, with a piece of the message it must give. The piece is
// matched as a substring, so the rest of the message is free to change.
struct refused_case
{
    std::vector<std::string> arguments;
    const char *message_part;
};

// The fixture has no state of its own. It exists so that TEST_P can be given the cases listed
// below.
class refused_options : public testing::TestWithParam<refused_case>
{
};

// A refusal without a GError would fail here too: the error text would be empty, and none of the
// expected pieces is found in an empty string.
TEST_P(refused_options, with_a_message_naming_the_problem)
{
    const refused_case &c = GetParam();
    parse_result result = parse(c.arguments);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(c.message_part), std::string::npos) << result.error;
}

INSTANTIATE_TEST_SUITE_P(
    cases, refused_options,
    testing::Values(refused_case{{"--bogus"}, "--bogus"}, refused_case{{"--listen"}, "--listen"},
                    refused_case{{"--listen", "127.0.0.1"}, "expected ADDR:PORT"},
                    refused_case{{"--listen", "localhost:80"}, "not a numeric IPv4 address"},
                    refused_case{{"--listen", "::1:80"}, "not a numeric IPv4 address"},
                    refused_case{{"--listen", "[::1]80"}, "expected [IPV6]:PORT"},
                    refused_case{{"--listen", "[127.0.0.1]:80"}, "not a numeric IPv6 address"},
                    refused_case{{"--listen", "127.0.0.1:65536"}, "port"},
                    refused_case{{"--listen", "127.0.0.1:-1"}, "port"},
                    refused_case{{"--listen", "127.0.0.1:"}, "port"},
                    refused_case{{"--listen", ":80"}, "not a numeric IPv4 address"},
                    refused_case{{"--threads", "0"}, "--threads must be from 1 to 256, not 0"},
                    refused_case{{"--threads", "-1"}, "not -1"},
                    refused_case{{"--threads", "257"}, "not 257"},
                    refused_case{{"--threads", "many"}, "many"},
                    refused_case{{"--first-byte-timeout", "0"}, "--first-byte-timeout must be from 1 to 3600, not 0"},
                    refused_case{{"--head-timeout", "3601"}, "--head-timeout must be from 1 to 3600, not 3601"},
                    refused_case{{"--replay-memory", "3"}, "--replay-memory must be from 4 to 4096, not 3"},
                    refused_case{{"--recordings", "etc/rec.conf"}, "absolute device path"},
                    refused_case{{"--root", ""}, "--root"},
                    refused_case{{"--plugin", ""}, "--plugin"},
                    refused_case{{"--users="}, "--users"},
                    refused_case{{"serve"}, "unexpected argument \"serve\""},
                    refused_case{{"--log-level", "loud"}, "--log-level must be error, critical"},
                    refused_case{{"--pid-file="}, "--pid-file"},
                    refused_case{{"--advertise", "ftp://camera.example"}, "http or https"},
                    // One for all, or one per listener: two for three listeners pair with none.
                    refused_case{{"--listen", "127.0.0.1:0", "--listen", "127.0.0.2:0", "--listen", "127.0.0.3:0",
                                  "--advertise", "http://a.example", "--advertise", "http://b.example"},
                                 "given 2 times for 3 listeners"}));

} // namespace
