// The properties of the link and of the filter as MLT holds them: `amount`
// ("Amount of Blur", 0 to 10, animatable), `high_quality` (0 or 1) and `look`
// (a look's name).
#pragma once

#include <framework/mlt.h>

#include "mlt/neighbour_blur.h"

// Sets every property to its default.
void SetDefaultLinkProperties(mlt_properties properties);

// The settings at `position` of `length` frames (the amount may be animated). A
// look that is not one of the core's is the default look, with a warning in
// MLT's log.
LinkSettings LinkSettingsAt(mlt_properties properties, mlt_service service, int position,
                            int length);

// The settings a frame carries in its unique properties, from its get_frame to
// its get_image (the same names, the look as its number).
void KeepSettingsIn(mlt_properties unique, const LinkSettings& settings);
LinkSettings SettingsKeptIn(mlt_properties unique);
