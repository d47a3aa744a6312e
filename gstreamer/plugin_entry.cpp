// The plug-in GStreamer loads (libgsttavrinmotionblur.so): it registers the
// element and exports nothing else.
#include <gst/gst.h>

#include "gstreamer/blur_element.h"

// The package GStreamer lists the plug-in under.
#define PACKAGE "tavrin"

namespace {

gboolean RegisterElements(GstPlugin* plugin) {
  return gst_element_register(plugin, kElementName, GST_RANK_NONE, TavrinMotionBlurGetType());
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, tavrinmotionblur,
                  "Optical-flow motion blur, by Tavrin", RegisterElements, TAVRIN_VERSION, "MIT/X11",
                  "Tavrin", "the Tavrin authors")
