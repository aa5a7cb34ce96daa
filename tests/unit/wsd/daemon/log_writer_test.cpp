// Log lines: one line per message, nothing in it a terminal would act on.
#include <gtest/gtest.h>

#include <stdio.h>
#include <syslog.h>
#include <unistd.h>

#include "log_writer.h"

namespace {

// The texts are C strings, so a case ends at its first NUL byte.
struct escape_case
{
    const char *text;
    const char *expected;
};

// Empty on purpose: TEST_P needs a class of this name to tie the suite to its parameter type.
class log_escaping : public testing::TestWithParam<escape_case>
{
};

TEST_P(log_escaping, keeps_text_and_escapes_the_rest)
{
    EXPECT_EQ(log_escape(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    cases, log_escaping,
    testing::Values(escape_case{"plain text: 42%", "plain text: 42%"}, escape_case{"", ""},
                    escape_case{"two\nlines\r\n", "two\\nlines\\r\\n"}, escape_case{"tab\there", "tab\\there"},
                    escape_case{"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"}, escape_case{"bell\a", "bell\\x07"},
                    escape_case{"del\x7f", "del\\x7f"},
                    // A backslash is doubled so an escape in the text cannot pass for ours.
                    escape_case{"C:\\n", "C:\\\\n"},
                    // UTF-8 stays readable; C1 controls and broken bytes do not pass.
                    escape_case{"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
                    escape_case{"csi\xc2\x9b" "2J", "csi\\u009b2J"}, escape_case{"bad\xff\xc3", "bad\\xff\\xc3"}));

TEST(log_escape, of_null_is_empty)
{
    EXPECT_EQ(log_escape(nullptr), "");
}

// A null and an empty domain both drop the domain part. Level names must be found with
// G_LOG_FLAG_FATAL set as well, and the domain is escaped just like the message.
TEST(log_format_line, names_the_level_and_the_domain)
{
    struct
    {
        GLogLevelFlags level;
        const char *domain;
        const char *message;
        const char *expected;
    } cases[] = {
        {G_LOG_LEVEL_WARNING, nullptr, "recording not found", "WARNING: recording not found"},
        {G_LOG_LEVEL_CRITICAL, "GLib", "assertion failed", "CRITICAL: GLib: assertion failed"},
        {G_LOG_LEVEL_MESSAGE, "", "hello", "MESSAGE: hello"},
        {static_cast<GLogLevelFlags>(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL), nullptr, "dying", "ERROR: dying"},
        {G_LOG_LEVEL_INFO, nullptr, "a\nb", "INFO: a\\nb"},
        {G_LOG_LEVEL_DEBUG, "dom\x1b", "x", "DEBUG: dom\\x1b: x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(log_format_line(c.level, c.domain, c.message), c.expected);
}

} // namespace

namespace {

// stderr of this process, sent to a temporary file while the object lives.
class captured_stderr
{
  public:
    captured_stderr() : file(tmpfile()), saved(dup(STDERR_FILENO))
    {
        // Flushed before the switch, so that text written earlier goes to the old stderr and not
        // into the capture.
        fflush(stderr);
        dup2(fileno(file), STDERR_FILENO);
    }
    // The order matters: flush while stderr still leads to the file, put the saved descriptor
    // back, and only then close the copy and the file.
    ~captured_stderr()
    {
        fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        fclose(file);
    }
    // Returns everything captured since construction, not just what is new. The file and stderr
    // share one offset after dup2, so rewinding also moves where stderr writes; reading through to
    // the end puts it back, and later output is appended.
    std::string text()
    {
        fflush(stderr);
        std::string out;
        rewind(file);
        char buffer[256];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
            out.append(buffer, got);
        return out;
    }

  private:
    FILE *file;
    // A duplicate of the original stderr, owned by this object and the only way back to it.
    int saved;
};

// The writer stays installed for the rest of this program: GLib takes one
// writer per process.
void install_writer_once(void)
{
    // Static, because several tests call this and any of them may run first or alone.
    static bool installed = false;
    if (!installed)
        log_writer_install();
    installed = true;
}

TEST(log_writer_select, sends_lines_to_syslog_instead_of_stderr)
{
    install_writer_once();
    {
        captured_stderr captured;
        log_writer_select(LOG_TO_SYSLOG);
        g_message("log writer test: this line goes to syslog");
        // The target is shared by the whole process, so it is switched back here for the message
        // below and for later tests.
        log_writer_select(LOG_TO_STDERR);
        EXPECT_EQ(captured.text(), "");
        g_message("log writer test: back on stderr");
        EXPECT_EQ(captured.text(), "MESSAGE: log writer test: back on stderr\n");
    }
}

// The threshold itself still passes: at WARNING a warning is kept and a message dropped. Access
// lines ignore it altogether.
TEST(log_writer_set_threshold, drops_what_is_less_severe_but_never_the_access_log)
{
    install_writer_once();
    captured_stderr captured;
    log_writer_set_threshold(G_LOG_LEVEL_WARNING);
    g_message("log writer test: dropped");
    g_warning("log writer test: kept");
    log_writer_access("client=127.0.0.1");
    log_writer_set_threshold(G_LOG_LEVEL_INFO);
    g_info("log writer test: info");
    g_debug("log writer test: debug dropped");
    // Also leaves the threshold at a level that lets g_message through for tests that run
    // afterwards.
    log_writer_set_threshold(G_LOG_LEVEL_MESSAGE);
    g_info("log writer test: info dropped again");
    // One comparison of the full text checks the order and proves that the dropped lines left
    // nothing behind.
    EXPECT_EQ(captured.text(), "WARNING: log writer test: kept\nACCESS: client=127.0.0.1\nINFO: log writer test: info\n");
}

TEST(log_level_parse, knows_the_level_names_in_any_case)
{
    struct
    {
        const char *name;
        gboolean known;
        GLogLevelFlags level;
    } cases[] = {
        {"error", TRUE, G_LOG_LEVEL_ERROR},     {"CRITICAL", TRUE, G_LOG_LEVEL_CRITICAL},
        {"Warning", TRUE, G_LOG_LEVEL_WARNING}, {"message", TRUE, G_LOG_LEVEL_MESSAGE},
        {"info", TRUE, G_LOG_LEVEL_INFO},       {"debug", TRUE, G_LOG_LEVEL_DEBUG},
        {"notice", FALSE, G_LOG_LEVEL_MESSAGE}, {"", FALSE, G_LOG_LEVEL_MESSAGE},
    };
    for (const auto &c : cases)
    {
        // Set anew for each row: an unknown name returns FALSE and must leave the caller's level
        // as it was, which shows as MESSAGE.
        GLogLevelFlags level = G_LOG_LEVEL_MESSAGE;
        EXPECT_EQ(log_level_parse(c.name, &level), c.known) << c.name;
        EXPECT_EQ(level, c.level) << c.name;
    }
}

// The fatal flag must not disturb the mapping. CRITICAL shares LOG_WARNING with WARNING; only
// ERROR is reported as LOG_ERR.
TEST(log_syslog_priority, follows_the_level)
{
    EXPECT_EQ(log_syslog_priority(static_cast<GLogLevelFlags>(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL)), LOG_ERR);
    EXPECT_EQ(log_syslog_priority(G_LOG_LEVEL_CRITICAL), LOG_WARNING);
    EXPECT_EQ(log_syslog_priority(G_LOG_LEVEL_WARNING), LOG_WARNING);
    EXPECT_EQ(log_syslog_priority(G_LOG_LEVEL_MESSAGE), LOG_NOTICE);
    EXPECT_EQ(log_syslog_priority(G_LOG_LEVEL_INFO), LOG_INFO);
    EXPECT_EQ(log_syslog_priority(G_LOG_LEVEL_DEBUG), LOG_DEBUG);
}

} // namespace
