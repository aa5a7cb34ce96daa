// The command line: what is accepted, what it means, what is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace {

// Holds the error as a copied string, because the GError is freed when parse returns.
struct parse_result
{
    bool ok;
    wsd_options options;
    std::string error;
};

// Builds an argv as main would receive it. The vector is taken by value because the parser gets
// writable pointers into its strings.
parse_result parse(std::vector<std::string> arguments)
{
    // The program name has to go in before the pointers are collected, since inserting moves the
    // strings and would leave earlier pointers dangling.
    arguments.insert(arguments.begin(), "wsd");
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    // Ends argv with a null pointer, as C programs expect. The count passed below comes from
    // arguments and leaves it out.
    argv.push_back(nullptr);
    parse_result result;
    g_autoptr(GError) error = nullptr;
    result.ok = options_parse(static_cast<int>(arguments.size()), argv.data(), &result.options, &error);
    if (error)
        result.error = error->message;
    return result;
}

// Turns the parsed socket addresses back into text, so the tests can compare them with what was
// typed. The brackets of an IPv6 host come from socket_address_host_port.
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
    // Tells the default path from the same path given on the command line, which the path alone
    // could not.
    EXPECT_FALSE(result.options.users_given);
    EXPECT_EQ(result.options.recordings, "/etc/ws/onvif/recordings.conf");
    // Only the lower bound is checked, so the test does not depend on the exact default.
    EXPECT_GE(result.options.threads, 1);
    EXPECT_EQ(result.options.replay_memory_mib, 32u);
    EXPECT_FALSE(result.options.print_capabilities);
    EXPECT_FALSE(result.options.help);
}

// Covers both spellings, "--listen X" and "--listen=X". Repeated --listen and --plugin options add
// up in the order given, port 0 is accepted, and the users path comes back as typed although it
// lies under the given root.
TEST(options, every_option_given)
{
    parse_result result = parse({"--listen", "127.0.0.1:0", "--listen=[::1]:8081", "--root", "/tmp/root",
                                 "--plugin", "a.so", "--plugin", "/lib/b.so", "--users", "/tmp/root/users.conf",
                                 "--recordings", "/etc/rec.conf", "--threads", "8", "--replay-memory", "4",
                                 "--print-capabilities"});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(listen_texts(result.options), (std::vector<std::string>{"127.0.0.1:0", "[::1]:8081"}));
    EXPECT_EQ(result.options.root, "/tmp/root");
    EXPECT_EQ(result.options.plugins, (std::vector<std::string>{"a.so", "/lib/b.so"}));
    EXPECT_EQ(result.options.users, "/tmp/root/users.conf");
    EXPECT_TRUE(result.options.users_given);
    EXPECT_EQ(result.options.recordings, "/etc/rec.conf");
    EXPECT_EQ(result.options.threads, 8);
    EXPECT_EQ(result.options.replay_memory_mib, 4u);
    EXPECT_TRUE(result.options.print_capabilities);
}

// Asking for help is a successful parse that only sets a flag. The text comes from options_help,
// which must name each option listed here, so a new option should be added to this list too.
TEST(options, help)
{
    parse_result result = parse({"--help"});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.options.help);
    std::string help = options_help();
    for (const char *option : {"--listen", "--root", "--plugin", "--users", "--recordings", "--threads",
                               "--replay-memory", "--print-capabilities", "--help"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

struct refused_case
{
    std::vector<std::string> arguments;
    const char *message_part;
};

class refused_options : public testing::TestWithParam<refused_case>
{
};

// The check is for a part of the message, so the wording around it may change freely.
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
                    refused_case{{"--replay-memory", "3"}, "--replay-memory must be from 4 to 4096, not 3"},
                    refused_case{{"--recordings", "etc/rec.conf"}, "absolute device path"},
                    refused_case{{"--root", ""}, "--root"},
                    refused_case{{"--plugin", ""}, "--plugin"},
                    refused_case{{"--users="}, "--users"},
                    refused_case{{"serve"}, "unexpected argument \"serve\""}));

} // namespace
