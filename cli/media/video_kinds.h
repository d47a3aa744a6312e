// The video files tavrin-blur writes, by extension, with the encoders tried for
// each (best first). What each gives (docs/cli.md says the same to users):
//   .mp4 .m4v  H.264 at CRF 18 (libx264); MPEG-4 Part 2 at quantiser 2 without it
//   .mov       QuickTime Animation (lossless, keeps alpha) when the frames have
//              alpha, else H.264 as for .mp4; deep frames as ProRes 4444 at 10
//              bits (keeps alpha)
//   .mkv       Ut Video (lossless, keeps alpha; FFV1 without it); deep frames
//              as FFV1 at 16 bits (planar G, B, R and alpha)
//   .avi       MPEG-4 Part 2 at quantiser 2 (its finest; plays where AVI plays)
//   .webm      VP9 at constant quality CRF 18 (keeps alpha); VP8 without it
// Any other extension is refused, with this list in the message.
#pragma once

#include <string>
#include <vector>

struct VideoKind {
  std::string extension;                     // lower case, without the dot
  std::vector<std::string> encoders;         // for opaque frames
  std::vector<std::string> alpha_encoders;   // for frames with alpha; empty: `encoders`
  // For deep frames (the deep route); empty: the kind holds 8 bits.
  std::vector<std::string> deep_encoders = {};
};

// The kind written for a file with `extension` (lower case), or null.
const VideoKind* FindVideoKind(const std::string& extension);

// Whether the kind of `extension` holds deep frames (an encoder of them is
// named and FFmpeg has it).
bool VideoKindKeepsDepth(const std::string& extension);

// What goes to standard output (OUTPUT -) for each --format: a container that
// needs no seeking, and its encoders.
//   nut, mkv   Ut Video (lossless, keeps alpha; FFV1 without it)
//   y4m        raw 8-bit YUV 4:4:4, BT.709 (no alpha)
struct StreamKind {
  std::string format;  // as --format names it
  std::string muxer;   // FFmpeg's name of the container
  VideoKind video;
};
const StreamKind* FindStreamKind(const std::string& format);

// ".mp4, .m4v, .mov, .mkv, .avi or .webm", for messages.
std::string WritableVideoExtensions();
