/*
 * Writes, as XML text, MLT projects that play one clip through the blur effect, in the shape of
 * two editors. Both builders take the same ProjectClip and share the helpers for the profile,
 * single properties and the effect's settings, so the two projects differ in structure and time
 * notation but not in the effect's values. The clip lies on a track above a black background as
 * long as the part shown, which runs from the in point to the clip's last frame. Nothing is read
 * or written here: the caller gets the string and saves it.
 */
#include "tests/mlt/editor_projects.h"

#include <cstdio>
#include <sstream>

namespace {

// Profile writes the same rate as literal text, so the two must change together or the clock times
// would name other frames.
constexpr int kFps = 25;

// A frame count as the editors write times: hh:mm:ss.mmm at 25 fps.
std::string Clock(int frames) {
  // Multiplying before dividing keeps the result whole: a frame lasts 1000 / 25 = 40 ms, so no
  // time is rounded and 36 frames give 1440 ms.
  const int ms = frames * 1000 / kFps;
  char text[32];
  // Minutes and seconds wrap at 60 while hours run on: 1440 ms becomes 00:00:01.440.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60, ms % 1000);
  return text;
}

// Pixels are square, so the display aspect is simply the frame's width over its height, left
// unreduced.
std::string Profile(const ProjectClip& clip) {
  std::ostringstream xml;
  xml << " <profile description=\"test\" width=\"" << clip.width << "\" height=\"" << clip.height
      << "\" progressive=\"1\" sample_aspect_num=\"1\" sample_aspect_den=\"1\""
         " display_aspect_num=\""
      << clip.width << "\" display_aspect_den=\"" << clip.height
      << "\" frame_rate_num=\"25\" frame_rate_den=\"1\" colorspace=\"601\"/>\n";
  return xml.str();
}

// Name and value go in as they are, without escaping, so both must already be valid inside XML.
std::string Property(const std::string& name, const std::string& value) {
  return "   <property name=\"" + name + "\">" + value + "</property>\n";
}

// The effect's own properties, as both editors write them.
std::string EffectProperties(const ProjectClip& clip) {
  // A stream writes 2.0 as 2, where std::to_string would give 2.000000.
  std::ostringstream amount;
  amount << clip.amount;
  return Property("amount", amount.str()) + Property("high_quality", "1") +
         Property("look", clip.look);
}

}  // namespace

// Positions are plain frame numbers here. The effect is a filter inside the playlist entry, so it
// belongs to this use of the clip and not to the chain that reads the file.
std::string KdenliveProject(const ProjectClip& clip) {
  // Out points are inclusive, hence the - 1. With 36 frames and in at 30, the entry runs from 30
  // to 35 and the timeline from 0 to 5, six frames. The in point must lie below the frame count,
  // or the timeline's end turns negative.
  const int last = clip.frames - 1, shown_last = clip.frames - clip.in - 1;
  std::ostringstream xml;
  // Entries and tracks name their producers by id, and each such id is defined further up, so keep
  // the elements in this order.
  xml << "<?xml version='1.0' encoding='utf-8'?>\n"
         "<mlt LC_NUMERIC=\"C\" producer=\"main_bin\" version=\"7.12.0\">\n"
      << Profile(clip)
      << " <producer id=\"producer0\" in=\"0\" out=\"" << shown_last << "\">\n"
      << Property("length", "2147483647") << Property("eof", "continue")
      << Property("resource", "black") << Property("aspect_ratio", "1")
      << Property("mlt_service", "color") << Property("kdenlive:playlistid", "black_track")
      << Property("mlt_image_format", "rgba") << Property("set.test_audio", "0")
      << " </producer>\n"
      << " <chain id=\"chain0\" out=\"" << last << "\">\n"
      << Property("length", std::to_string(clip.frames)) << Property("eof", "pause")
      << Property("resource", clip.path) << Property("mlt_service", "avformat-novalidate")
      << Property("seekable", "1") << Property("audio_index", "-1")
      << Property("video_index", "0") << Property("kdenlive:id", "2")
      << Property("kdenlive:clip_type", "2")
      << " </chain>\n"
         " <playlist id=\"playlist0\">\n"
      << Property("kdenlive:audio_track", "0")
      << "  <entry producer=\"chain0\" in=\"" << clip.in << "\" out=\"" << last << "\">\n"
      << Property("kdenlive:id", "2")
      << "   <filter id=\"filter0\">\n"
      << Property("mlt_service", "tavrin_motion_blur_file")
      << Property("kdenlive_id", "tavrin_motion_blur_file")
      << EffectProperties(clip) << Property("kdenlive:collapsed", "0")
      << "   </filter>\n"
         "  </entry>\n"
         " </playlist>\n"
         " <playlist id=\"playlist1\"/>\n"
         " <tractor id=\"tractor0\" in=\"0\" out=\""
      << shown_last << "\">\n"
      << Property("kdenlive:trackheight", "67")
      << "  <track hide=\"audio\" producer=\"playlist0\"/>\n"
         "  <track hide=\"audio\" producer=\"playlist1\"/>\n"
         " </tractor>\n"
         " <tractor id=\"maintractor\" in=\"0\" out=\""
      << shown_last << "\">\n"
      << "  <track producer=\"producer0\"/>\n"
         "  <track producer=\"tractor0\"/>\n"
         "  <transition id=\"transition0\">\n"
      << Property("a_track", "0") << Property("b_track", "1") << Property("version", "0.9")
      << Property("mlt_service", "frei0r.cairoblend") << Property("kdenlive_id", "frei0r.cairoblend")
      << Property("internal_added", "237") << Property("always_active", "1")
      << "  </transition>\n"
         " </tractor>\n"
         "</mlt>\n";
  return xml.str();
}

// Times are clock strings here, except in the properties that hold plain numbers. The effect is a
// link inside the chain, so it works on the clip's own frames before the playlist entry cuts them
// at the in point.
std::string ShotcutProject(const ProjectClip& clip) {
  // A length counts frames while an out point names the last one: 36 frames give a length of
  // 00:00:01.440 and an out of 00:00:01.400.
  const std::string length = Clock(clip.frames), out = Clock(clip.frames - 1);
  // Counted from the timeline's start, not the clip's: with in at 30 of 36 frames, the last one
  // shown is frame 5, at 00:00:00.200.
  const std::string shown_out = Clock(clip.frames - clip.in - 1);
  std::ostringstream xml;
  // Of the two transitions between background and clip, the mix is active and the cairoblend is
  // written with disable set to 1, unlike in the Kdenlive project, where cairoblend joins the
  // tracks.
  xml << "<?xml version=\"1.0\" standalone=\"no\"?>\n"
         "<mlt LC_NUMERIC=\"C\" version=\"7.12.0\" title=\"Shotcut version 22.12.21\""
         " producer=\"main_bin\">\n"
      << Profile(clip)
      << " <playlist id=\"main_bin\">\n" << Property("xml_retain", "1") << " </playlist>\n"
      << " <producer id=\"black\" in=\"00:00:00.000\" out=\"" << shown_out << "\">\n"
      << Property("length", Clock(clip.frames - clip.in)) << Property("eof", "pause")
      << Property("resource", "0") << Property("aspect_ratio", "1")
      << Property("mlt_service", "color") << Property("mlt_image_format", "rgba")
      << Property("set.test_audio", "0")
      << " </producer>\n"
         " <playlist id=\"background\">\n"
         "  <entry producer=\"black\" in=\"00:00:00.000\" out=\""
      << shown_out << "\"/>\n"
      << " </playlist>\n"
         " <chain id=\"chain0\" out=\""
      << out << "\">\n"
      << Property("length", length) << Property("eof", "pause") << Property("resource", clip.path)
      << Property("mlt_service", "avformat-novalidate") << Property("seekable", "1")
      << Property("audio_index", "-1") << Property("video_index", "0")
      << Property("mute_on_pause", "0") << Property("shotcut:caption", "clip.mkv")
      << "  <link id=\"link0\">\n"
      << Property("mlt_service", "tavrin_motion_blur")
      << Property("shotcut:filter", "tavrin_motion_blur_link") << EffectProperties(clip)
      << "  </link>\n"
         " </chain>\n"
         " <playlist id=\"playlist0\">\n"
      << Property("shotcut:video", "1") << Property("shotcut:name", "V1")
      << "  <entry producer=\"chain0\" in=\"" << Clock(clip.in) << "\" out=\"" << out << "\"/>\n"
      << " </playlist>\n"
         " <tractor id=\"tractor0\" title=\"Shotcut version 22.12.21\" in=\"00:00:00.000\" out=\""
      << shown_out << "\">\n"
      << Property("shotcut", "1") << Property("shotcut:projectAudioChannels", "2")
      << Property("shotcut:projectFolder", "0")
      << "  <track producer=\"background\"/>\n"
         "  <track producer=\"playlist0\"/>\n"
         "  <transition id=\"transition0\">\n"
      << Property("a_track", "0") << Property("b_track", "1") << Property("mlt_service", "mix")
      << Property("always_active", "1") << Property("sum", "1")
      << "  </transition>\n"
         "  <transition id=\"transition1\">\n"
      << Property("a_track", "0") << Property("b_track", "1") << Property("version", "0.9")
      << Property("mlt_service", "frei0r.cairoblend") << Property("threads", "0")
      << Property("disable", "1")
      << "  </transition>\n"
         " </tractor>\n"
         "</mlt>\n";
  return xml.str();
}
