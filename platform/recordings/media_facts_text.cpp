/*
 * Turns media facts into text and back, the form in which they cross from the probe process to the
 * one that asked. Five seconds of video can read "duration 5000000", then "track video 1920 1080
 * 25 0 H264". Parsing is all or nothing: the facts are built in a local and handed over only when
 * each line fits.
 */
#include "media_facts_text.h"

#include <glib.h>

#include <sstream>

namespace {

// Serves both directions, so a written name reads back as the same type.
const char *type_name(media_track_type type)
{
    switch (type)
    {
    case media_track_type::video:
        return "video";
    case media_track_type::audio:
        return "audio";
    default:
        return "other";
    }
}

bool type_of(const std::string &name, media_track_type *type)
{
    for (media_track_type candidate : {media_track_type::video, media_track_type::audio, media_track_type::other})
        if (name == type_name(candidate))
        {
            *type = candidate;
            return true;
        }
    return false;
}

} // namespace

std::string media_facts_format(const media_facts &facts)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "duration " << facts.duration_us << "\n";
    // The stream's default of six significant digits applies: 30000/1001 frames per second goes
    // out as 29.97. An empty codec becomes "-", since >> skips blanks and would find no last
    // field.
    for (const media_track &track : facts.tracks)
        text << "track " << type_name(track.type) << " " << track.width << " " << track.height << " "
             << track.frame_rate << " " << track.bitrate << " " << (track.codec.empty() ? "-" : track.codec)
             << "\n";
    return text.str();
}

bool media_facts_parse(const char *text, media_facts *facts)
{
    std::istringstream lines(text);
    lines.imbue(std::locale::classic());
    media_facts parsed = {0, {}};
    std::string line;
    if (!std::getline(lines, line))
        return false;
    std::istringstream first(line);
    std::string word;
    if (!(first >> word >> parsed.duration_us) || word != "duration" || parsed.duration_us < 0)
        return false;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        // A new stream takes the global locale, not that of lines; one with a decimal comma would
        // misread 29.97.
        fields.imbue(std::locale::classic());
        std::string type;
        media_track track = {media_track_type::other, {}, 0, 0, 0.0, 0};
        if (!(fields >> word >> type >> track.width >> track.height >> track.frame_rate >> track.bitrate >>
              track.codec) ||
            word != "track" || !type_of(type, &track.type))
            return false;
        if (track.codec == "-")
            track.codec.clear();
        parsed.tracks.push_back(track);
    }
    *facts = std::move(parsed);
    return true;
}
