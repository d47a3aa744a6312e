// The link's properties as MLT holds them: `amount` ("Amount of Blur", 0 to 10,
// animatable), `high_quality` (0 or 1) and `look` (a look's name).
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
