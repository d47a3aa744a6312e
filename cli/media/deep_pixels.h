// FFmpeg pictures to and from deep frames (MediaFrame's companion: alpha, red,
// green, blue as floats, straight alpha), without a scaler wherever the picture
// already holds the samples as they are: packed 16-bit RGB(A) of either byte
// order, planar 16-bit G, B, R(, A) and planar 32-bit float G, B, R(, A). The
// 16-bit samples go through FloatFromUInt16 and UInt16FromFloat, floats are
// copied as they are (values above 1 kept), so a frame read and written again
// at the same depth keeps every sample.
#pragma once

#include "cli/media/media_frame.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

// The formats read and written here.
bool IsDeepPictureFormat(AVPixelFormat format);

// Fills `frame`'s companion from `picture` of the frame's size in one of those
// formats; alpha 1 where it has none. False (nothing changed) for another
// format or size.
bool DeepFromPicture(const AVFrame& picture, MediaFrame& frame);

// Fills `picture` (of the frame's size, allocated, in one of those formats) from
// `frame`'s companion; a format without alpha leaves it out. False for another
// format or size.
bool PictureFromDeep(const MediaFrame& frame, AVFrame& picture);

// Whether every pixel of the companion has alpha 1 (or more).
bool IsDeepFullyOpaque(const MediaFrame& frame);
