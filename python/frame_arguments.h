// numpy arrays checked as the module's frames and motion fields: every check of
// an array's type, dtype, shape and size, each failure a Python exception with
// one clear message, so that nothing past them reads outside a buffer.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>

#include "effect/frame_plan.h"
#include "python/effect_calls.h"
#include "python/frame_view.h"

// `object` as a frame: a numpy array of H x W x 4 (RGBA) or H x W x 3 (RGB) of
// uint8, uint16 or float32, of any strides.
FrameView CheckFrame(const pybind11::handle& object, const char* name);

// Whether `object` is a motion field rather than a frame: an array of H x W x 2.
bool IsFieldShaped(const pybind11::handle& object);

// `object` (named `name`) as a motion field for frames of `plan`: float32
// H x W x 2 at the frame's size (frame pixels) or at the flow's (flow pixels),
// of any strides; its values copied.
FlowValues CheckField(const pybind11::handle& object, const char* name, const FramePlan& plan);

void CheckSameSize(const FrameView& a, const char* a_name, const FrameView& b, const char* b_name);
// The frames of one call, and of one sequence, share one dtype.
void CheckSameKind(const FrameView& a, const char* a_name, const FrameView& b, const char* b_name);

// The numpy name of a sample kind: "uint8", "uint16" or "float32".
const char* KindName(SampleKind kind);

// A new C-contiguous numpy frame of the kind, size and channels of `like`, and
// the view to write it through.
pybind11::array NewFrameLike(const FrameView& like);
FrameView ViewOf(const pybind11::array& array, SampleKind kind);
