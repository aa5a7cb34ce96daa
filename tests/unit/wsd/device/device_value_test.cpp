// What the device may say of itself: XML text of at most 1 KiB per value.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "device_value.h"

namespace {

TEST(device_value_check, takes_short_xml_text_only)
{
    // The limit counts bytes and includes its own value. "&" and "<" pass because the value is
    // plain text, not markup. U+FFFE is well-formed UTF-8 but no XML character, and the surrogate
    // row encodes U+D800, which UTF-8 forbids.
    struct
    {
        const char *name;
        std::string value;
        bool usable;
    } cases[] = {
        {"plain", "Maker & Co <1>", true},
        {"empty", "", true},
        {"tab, line feed, carriage return", "a\tb\nc\r", true},
        {"non-ASCII", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", true},
        {"exactly the limit", std::string(device_value_limit, 'm'), true},
        {"one byte over", std::string(device_value_limit + 1, 'm'), false},
        {"escape", "Maker\x1B[31m", false},
        {"U+FFFE", "a\xEF\xBF\xBE", false},
        {"not UTF-8", "a\xC3", false},
        {"a surrogate", "\xED\xA0\x80", false},
    };
    for (const auto &c : cases)
    {
        // Made anew for each case, since a GError must be null when it is passed in.
        g_autoptr(GError) error = nullptr;
        EXPECT_EQ(device_value_check("Manufacturer", c.value.c_str(), &error), c.usable) << c.name;
        if (!c.usable)
        {
            ASSERT_NE(error, nullptr) << c.name;
            // The message names the file and key, never the value.
            EXPECT_NE(strstr(error->message, "/etc/ws/device.conf: the value of Manufacturer"), nullptr)
                << error->message;
            // The escape row contains "Maker", so a message that quoted the value would be caught
            // here.
            EXPECT_EQ(strstr(error->message, "Maker"), nullptr) << error->message;
        }
    }
    // A null value passes as well, and a caller may pass no error pointer.
    EXPECT_TRUE(device_value_check("Model", nullptr, nullptr));
}

} // namespace
