// Projects as Kdenlive 22.12 and Shotcut 22.12 save them, reduced to what their
// render of one clip on one video track needs: the editor's own tracks,
// compositing and clip properties, and the effect as each one applies it
// (Kdenlive: the filter tavrin_motion_blur_file on the timeline clip; Shotcut: the
// link tavrin_motion_blur in the clip's chain). Each editor's export is melt
// rendering such a file.
#pragma once

#include <string>

struct ProjectClip {
  std::string path;     // the clip's file
  int width, height;    // the project's size, the clip's own
  int frames;           // the clip's length in frames at 25 fps (the project's rate)
  int in;               // the first frame on the timeline; the clip runs to its end
  std::string look;     // the effect's look
  double amount;        // its "Amount of Blur"
};

// Kdenlive's project: a chain for the clip (avformat-novalidate), the filter on
// its timeline entry, the black track and frei0r.cairoblend compositing the
// video track (what Kdenlive 22.12 uses here: it logs "USING TRACK
// COMPOSITING").
std::string KdenliveProject(const ProjectClip& clip);

// Shotcut's project: times as clock strings, the link in the chain, the black
// background track and frei0r.cairoblend compositing.
std::string ShotcutProject(const ProjectClip& clip);
