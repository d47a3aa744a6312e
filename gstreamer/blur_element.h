// The GStreamer element `tavrinmotionblur`: the effect on raw video, with the
// effect's own "Amount of Blur" (0 to 10, default 1), its quality and its look.
#pragma once

#include <gst/gst.h>

// The element's type, registered on first use.
GType TavrinMotionBlurGetType();

// The element's name in pipelines.
constexpr const char kElementName[] = "tavrinmotionblur";
