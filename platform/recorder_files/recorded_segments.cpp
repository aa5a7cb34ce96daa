/*
 * Converts between recorded_segment values and the folder's key file. For reading, the
 * parameter-file library calls take_segment, which checks a group and adds it to a list_reading;
 * writing applies the same name and time rules, fills a GKeyFile and passes it to
 * whole_key_file_write. One bad name or time refuses the whole list, while a malformed size, rate
 * or bitrate only reads as 0.
 */
#include "recorder_files.h"

#include <time.h>

#include <cstdio>
#include <cstring>

#include "param_file.h"
#include "recorder_time_text.h"
#include "whole_key_file_write.h"

namespace {

// take_segment reads its values by position in this array, so a key added or moved here changes
// the indexes there.
const char *const segment_keys[] = {"Start", "End", "Open", "Codec", "Width", "Height", "FrameRate", "Bitrate",
                                    nullptr};

std::string list_path(const char *folder)
{
    return std::string(folder) + "/" + recorded_segments_list_name;
}

// Takes a whole decimal from 0 to G_MAXINT: "1080" gives 1080, while "1080p" stops at the p and
// "-1" is below the range, so both give 0.
int number_or_zero(const char *text)
{
    if (text == nullptr)
        return 0;
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= 0 && value <= G_MAXINT ? static_cast<int>(value) : 0;
}

struct list_reading
{
    std::vector<recorded_segment> segments;
    std::string fault; // the first thing wrong, "" when none
};

// Returns nothing, so it cannot stop the reading: after the first fault it skips later groups, and
// recorded_segments_read turns the fault into an error. A missing Start or End parses to nullopt
// and is a fault; equal starts are accepted.
void take_segment(const gchar *group, const gchar *const *values, gpointer data)
{
    auto *reading = static_cast<list_reading *>(data);
    if (!reading->fault.empty())
        return;
    const auto start = recorder_time_parse(values[0]);
    const auto end = recorder_time_parse(values[1]);
    if (!recorded_segment_file_name_valid(group) || !start || !end || *end < *start)
    {
        reading->fault = std::string("segment ") + group + " is not valid";
        return;
    }
    if (!reading->segments.empty() && *start < reading->segments.back().start_us)
    {
        reading->fault = std::string("segment ") + group + " is out of order";
        return;
    }
    recorded_segment segment;
    segment.file = group;
    segment.start_us = *start;
    segment.end_us = *end;
    segment.open = values[2] != nullptr && std::strcmp(values[2], "true") == 0;
    segment.codec = values[3] != nullptr ? values[3] : "";
    segment.width = number_or_zero(values[4]);
    segment.height = number_or_zero(values[5]);
    segment.frame_rate = values[6] != nullptr ? g_ascii_strtod(values[6], nullptr) : 0;
    // A negated range, so that NaN, for which both comparisons are false, also becomes 0.
    if (!(segment.frame_rate >= 0 && segment.frame_rate < 1e6))
        segment.frame_rate = 0;
    segment.bitrate = number_or_zero(values[7]);
    reading->segments.push_back(std::move(segment));
}

} // namespace

// Milliseconds are cut, not rounded: 1500999 is second 1 and 500999 / 1000 = 500, giving
// "19700101T000001.500Z.mkv". Starts within the same millisecond get the same name.
std::string recorded_segment_file_name(gint64 start_us)
{
    const time_t seconds = static_cast<time_t>(start_us / G_USEC_PER_SEC);
    struct tm parts;
    gmtime_r(&seconds, &parts);
    char name[64];
    std::snprintf(name, sizeof name, "%04d%02d%02dT%02d%02d%02d.%03dZ.mkv", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(start_us % G_USEC_PER_SEC / 1000));
    return name;
}

bool recorded_segment_file_name_valid(const char *name)
{
    // YYYYMMDDTHHMMSS.mmmZ.mkv
    static const char shape[] = "ddddddddTdddddd.dddZ.mkv";
    if (name == nullptr || std::strlen(name) != sizeof shape - 1)
        return false;
    // In shape, d stands for an ASCII digit and the other characters for themselves. The length
    // test above keeps name[i] in bounds. Only the form is checked, so a month of 13 passes.
    for (std::size_t i = 0; shape[i] != '\0'; ++i)
        if (shape[i] == 'd' ? !g_ascii_isdigit(name[i]) : name[i] != shape[i])
            return false;
    return true;
}

// segments and listed are written only on success; after an error the caller's values are as they
// were.
gboolean recorded_segments_read(const char *folder, std::vector<recorded_segment> *segments, bool *listed,
                                GError **error)
{
    const std::string path = list_path(folder);
    list_reading reading;
    g_autoptr(GError) failure = nullptr;
    if (!param_file_read_groups(&failure, path.c_str(), segment_keys, take_segment, &reading))
    {
        if (g_error_matches(failure, PARAM_FILE_ERROR, PARAM_FILE_ERROR_FILE_NOT_FOUND))
        {
            segments->clear();
            *listed = false;
            return TRUE;
        }
        g_set_error(error, RECORDER_FILES_ERROR, RECORDER_FILES_ERROR_READ, "%s", failure->message);
        return FALSE;
    }
    if (!reading.fault.empty())
    {
        g_set_error(error, RECORDER_FILES_ERROR, RECORDER_FILES_ERROR_READ, "%s: %s", path.c_str(),
                    reading.fault.c_str());
        return FALSE;
    }
    *segments = std::move(reading.segments);
    *listed = true;
    return TRUE;
}

gboolean recorded_segments_write(const char *folder, const std::vector<recorded_segment> &segments, GError **error)
{
    g_autoptr(GKeyFile) keys = g_key_file_new();
    gint64 previous_start = G_MININT64;
    for (const recorded_segment &segment : segments)
    {
        // Checked while keys is still only in memory, so a refused segment leaves the file on disk
        // untouched. previous_start begins at the lowest gint64, so the first segment passes the
        // order test.
        if (!recorded_segment_file_name_valid(segment.file.c_str()) || segment.end_us < segment.start_us ||
            segment.start_us < previous_start)
        {
            g_set_error(error, RECORDER_FILES_ERROR, RECORDER_FILES_ERROR_INVALID,
                        "segment %s is not valid or out of order", segment.file.c_str());
            return FALSE;
        }
        previous_start = segment.start_us;
        const char *group = segment.file.c_str();
        // recorder_time_text cuts to milliseconds, so 1234567 reads back as 1234000. The cut goes
        // downwards for both times, so their order still holds for the reader.
        g_key_file_set_string(keys, group, "Start", recorder_time_text(segment.start_us).c_str());
        g_key_file_set_string(keys, group, "End", recorder_time_text(segment.end_us).c_str());
        g_key_file_set_string(keys, group, "Open", segment.open ? "true" : "false");
        g_key_file_set_string(keys, group, "Codec", segment.codec.c_str());
        g_key_file_set_integer(keys, group, "Width", segment.width);
        g_key_file_set_integer(keys, group, "Height", segment.height);
        char rate[G_ASCII_DTOSTR_BUF_SIZE];
        // g_ascii_formatd writes a point in any locale, as g_ascii_strtod in take_segment expects:
        // 29.97 is stored as 29.970.
        g_key_file_set_string(keys, group, "FrameRate", g_ascii_formatd(rate, sizeof rate, "%.3f", segment.frame_rate));
        g_key_file_set_integer(keys, group, "Bitrate", segment.bitrate);
    }
    return whole_key_file_write(keys, list_path(folder).c_str(), error);
}
