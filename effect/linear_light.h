// Linear light: what a deep frame's stored values encode, and the conversions
// around a blur that averages light rather than display values.
//
// The curves: sRGB is the piecewise curve of IEC 61966-2-1 (linear segment
// below 0.04045 encoded, power 2.4 above); BT.709 is its camera curve (OETF,
// linear segment below 0.018 of light, power 0.45 above), whose inverse decodes.
// Values above 1 follow the power segment on (a float highlight of 50 stays a
// highlight), values below 0 mirror the curve (odd symmetry), so every finite
// value has an image and the round trip keeps it (within one float ulp: the
// curves are evaluated in double and rounded once to float each way).
#pragma once

#include "image/zo_image.h"

// What a frame's stored colour values encode; alpha is never encoded.
enum class Transfer { kSrgb, kBt709, kLinear };

// One value through a transfer: display-encoded to linear light, and back.
// kLinear is the identity both ways.
float DecodeTransfer(float encoded, Transfer transfer);
float EncodeTransfer(float linear, Transfer transfer);

// In place on a deep frame (effect/deep_frame.h): decode each colour channel to
// linear light, then premultiply colour by alpha. With kLinear only the
// premultiplying is left.
void ToLinearPremultiplied(ZoImage& deep, Transfer transfer);

// The inverse: divide colour by alpha (alpha 0 leaves colour 0), then encode
// with the transfer.
void FromLinearPremultiplied(ZoImage& deep, Transfer transfer);
