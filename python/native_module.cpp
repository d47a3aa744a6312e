// tavrin._native: the effect for numpy frames. The checks of outside input live
// here (Python exceptions with clear messages, never a crash); the work runs in
// python/effect_calls.cpp with the interpreter lock released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "effect/amount_range.h"
#include "effect/blur_look.h"
#include "effect/core_threads.h"
#include "effect/frame_plan.h"
#include "image/worker_threads.h"
#include "python/effect_calls.h"
#include "python/host_pixels.h"

namespace py = pybind11;

namespace {

// Keeps every stride and size the core computes inside its int range.
constexpr py::ssize_t kMaxSide = INT_MAX / 8;

std::string ShapeText(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t i = 0; i < array.ndim(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(array.shape(i));
  }
  return text + (array.ndim() == 1 ? ",)" : ")");
}

// Where the bytes of an H x W x C uint8 array lie. Only the module's own new
// arrays are written through it.
FrameView ViewOf(const py::array& array) {
  FrameView view;
  view.data = static_cast<uint8_t*>(const_cast<void*>(array.data()));
  view.height = static_cast<int>(array.shape(0));
  view.width = static_cast<int>(array.shape(1));
  view.channels = static_cast<int>(array.shape(2));
  view.row_step = array.strides(0);
  view.pixel_step = array.strides(1);
  view.channel_step = array.strides(2);
  return view;
}

// `object` as a frame: a uint8 numpy array of H x W x 4 (RGBA) or H x W x 3 (RGB).
FrameView CheckFrame(const py::handle& object, const char* name) {
  if (!py::isinstance<py::array>(object)) {
    throw py::type_error(std::string(name) + " must be a numpy array of uint8, not " +
                         std::string(py::str(py::type::handle_of(object).attr("__name__"))));
  }
  const py::array array = py::reinterpret_borrow<py::array>(object);
  if (!py::isinstance<py::array_t<uint8_t>>(object)) {
    throw py::type_error(std::string(name) + " must have dtype uint8, not " +
                         std::string(py::str(array.dtype())));
  }
  if (array.ndim() != 3 || (array.shape(2) != 3 && array.shape(2) != 4)) {
    throw py::value_error(std::string(name) +
                          " must be H x W x 4 (RGBA) or H x W x 3 (RGB), not shape " +
                          ShapeText(array));
  }
  if (array.shape(0) < 1 || array.shape(1) < 1) {
    throw py::value_error(std::string(name) + " has no pixels (shape " + ShapeText(array) + ")");
  }
  if (array.shape(0) > kMaxSide || array.shape(1) > kMaxSide) {
    throw py::value_error(std::string(name) + " is too large (shape " + ShapeText(array) + ")");
  }
  return ViewOf(array);
}

void CheckSameSize(const FrameView& a, const char* a_name, const FrameView& b,
                   const char* b_name) {
  if (a.width == b.width && a.height == b.height) return;
  throw py::value_error(std::string(a_name) + " is " + std::to_string(a.height) + " x " +
                        std::to_string(a.width) + " (height x width) but " + b_name + " is " +
                        std::to_string(b.height) + " x " + std::to_string(b.width));
}

bool CheckQuality(const std::string& quality) {
  if (quality == "high") return true;
  if (quality == "low") return false;
  throw py::value_error("quality must be \"high\" or \"low\", not \"" + quality + "\"");
}

BlurLook CheckLook(const std::string& name) {
  BlurLook look = BlurLook::kClassic;
  if (ParseLook(name, &look)) return look;
  throw py::value_error("look must be \"" + std::string(LookName(BlurLook::kClassic)) +
                        "\" or \"" + LookName(BlurLook::kRefined) + "\", not \"" + name + "\"");
}

BlurSettings CheckSettings(double amount, const std::string& quality,
                           const std::string& look = LookName(BlurLook::kClassic)) {
  if (!IsAmountInRange(amount)) {  // also NaN
    throw py::value_error("amount must be from " + AmountRangeText() + ", not " +
                          std::string(py::str(py::float_(amount))));
  }
  BlurSettings settings;
  settings.amount = HostAmount(amount);
  settings.high_quality = CheckQuality(quality);
  settings.look = CheckLook(look);
  return settings;
}

// A new numpy frame of the layout of `like`, C-contiguous.
py::array_t<uint8_t> NewFrameLike(const FrameView& like) {
  return py::array_t<uint8_t>({static_cast<py::ssize_t>(like.height),
                               static_cast<py::ssize_t>(like.width),
                               static_cast<py::ssize_t>(like.channels)});
}

// An optional frame of the size of `like` (None: absent).
std::optional<FrameView> CheckOptionalFrame(const py::object& object, const char* name,
                                            const FrameView& like, const char* like_name) {
  if (object.is_none()) return std::nullopt;
  const FrameView view = CheckFrame(object, name);
  CheckSameSize(like, like_name, view, name);
  return view;
}

std::optional<HostPixels> PixelsOf(const std::optional<FrameView>& view) {
  if (!view) return std::nullopt;
  return HostPixels::From(*view);
}

const HostPixels* Pointer(const std::optional<HostPixels>& pixels) {
  return pixels ? &*pixels : nullptr;
}

// The frames of the refined look's motion: the motion frame (`current` itself
// unless `motion` is given) and the neighbours there are of it.
struct RefinedFrames {
  std::optional<FrameView> motion;  // empty: the current frame's own motion
  std::optional<FrameView> previous;
  std::optional<FrameView> next;
};

RefinedFrames CheckRefinedFrames(const FrameView& current, const py::object& previous,
                                 const py::object& next, const py::object& motion,
                                 const py::object& motion_previous,
                                 const py::object& motion_next) {
  RefinedFrames frames;
  if (motion.is_none()) {
    if (!motion_previous.is_none() || !motion_next.is_none())
      throw py::value_error("motion_previous and motion_next go with motion");
    frames.previous = CheckOptionalFrame(previous, "previous", current, "current");
    frames.next = CheckOptionalFrame(next, "next", current, "current");
    if (!frames.previous && !frames.next)
      throw py::value_error("look=\"refined\" needs previous, next or both");
    return frames;
  }
  frames.motion = CheckFrame(motion, "motion");
  frames.previous = CheckOptionalFrame(motion_previous, "motion_previous", *frames.motion, "motion");
  frames.next = CheckOptionalFrame(motion_next, "motion_next", *frames.motion, "motion");
  if (!frames.previous && !frames.next)
    throw py::value_error("motion needs motion_previous, motion_next or both");
  return frames;
}

py::array_t<uint8_t> BlurRefined(const BlurSettings& settings, const FrameView& current_view,
                                 const RefinedFrames& frames) {
  py::array_t<uint8_t> result = NewFrameLike(current_view);
  const FrameView result_view = ViewOf(result);
  {
    py::gil_scoped_release release;
    const HostPixels current_pixels = HostPixels::From(current_view);
    const std::optional<HostPixels> motion = PixelsOf(frames.motion);
    const std::optional<HostPixels> previous = PixelsOf(frames.previous);
    const std::optional<HostPixels> next = PixelsOf(frames.next);
    BlurRefinedOne(settings, current_pixels, motion ? *motion : current_pixels, Pointer(previous),
                   Pointer(next))
        .CopyTo(result_view);
  }
  return result;
}

py::array_t<uint8_t> Blur(const py::object& current, const py::object& previous, double amount,
                          const std::string& quality, const py::object& motion,
                          const py::object& motion_previous, const py::object& next,
                          const py::object& motion_next, const std::string& look) {
  const BlurSettings settings = CheckSettings(amount, quality, look);
  const FrameView current_view = CheckFrame(current, "current");
  if (settings.look == BlurLook::kRefined) {
    return BlurRefined(settings, current_view,
                       CheckRefinedFrames(current_view, previous, next, motion, motion_previous,
                                          motion_next));
  }
  if (!next.is_none() || !motion_next.is_none())
    throw py::value_error("next and motion_next go with look=\"refined\"");
  if (motion.is_none() != motion_previous.is_none()) {
    throw py::value_error("motion and motion_previous are given together or not at all");
  }
  const bool own_motion = motion.is_none();
  std::optional<FrameView> previous_view;
  if (!previous.is_none() || own_motion) {
    previous_view = CheckFrame(previous, "previous");
    CheckSameSize(current_view, "current", *previous_view, "previous");
  }
  std::optional<FrameView> motion_view;
  std::optional<FrameView> motion_previous_view;
  if (!own_motion) {
    motion_view = CheckFrame(motion, "motion");
    motion_previous_view = CheckFrame(motion_previous, "motion_previous");
    CheckSameSize(*motion_view, "motion", *motion_previous_view, "motion_previous");
  }
  py::array_t<uint8_t> result = NewFrameLike(current_view);
  const FrameView result_view = ViewOf(result);
  {
    // The arguments keep their arrays alive; `result` is not yet seen by Python.
    py::gil_scoped_release release;
    const HostPixels current_pixels = HostPixels::From(current_view);
    const HostPixels motion_pixels =
        own_motion ? HostPixels() : HostPixels::From(*motion_view);
    const HostPixels motion_previous_pixels =
        HostPixels::From(own_motion ? *previous_view : *motion_previous_view);
    const HostPixels& motion_current_pixels = own_motion ? current_pixels : motion_pixels;
    BlurOne(settings, current_pixels, motion_current_pixels, motion_previous_pixels)
        .CopyTo(result_view);
  }
  return result;
}

FlowValues MeasureFlowOf(bool high_quality, const FrameView& current_view,
                         const py::object& previous, const py::object& next, BlurLook look) {
  if (look == BlurLook::kRefined) {
    const RefinedFrames frames = CheckRefinedFrames(current_view, previous, next, py::none(),
                                                    py::none(), py::none());
    py::gil_scoped_release release;
    const std::optional<HostPixels> previous_pixels = PixelsOf(frames.previous);
    const std::optional<HostPixels> next_pixels = PixelsOf(frames.next);
    return MeasureMotionOne(high_quality, HostPixels::From(current_view), Pointer(previous_pixels),
                            Pointer(next_pixels));
  }
  if (!next.is_none()) throw py::value_error("next goes with look=\"refined\"");
  const FrameView previous_view = CheckFrame(previous, "previous");
  CheckSameSize(current_view, "current", previous_view, "previous");
  py::gil_scoped_release release;
  return MeasureOne(high_quality, HostPixels::From(current_view), HostPixels::From(previous_view));
}

py::array_t<float> Flow(const py::object& current, const py::object& previous,
                        const std::string& quality, const py::object& next,
                        const std::string& look) {
  const bool high_quality = CheckQuality(quality);
  const BlurLook chosen = CheckLook(look);
  const FrameView current_view = CheckFrame(current, "current");
  const FlowValues values = MeasureFlowOf(high_quality, current_view, previous, next, chosen);
  py::array_t<float> field({static_cast<py::ssize_t>(values.height),
                            static_cast<py::ssize_t>(values.width), py::ssize_t{2}});
  if (!values.uv.empty()) {
    std::memcpy(field.mutable_data(), values.uv.data(), values.uv.size() * sizeof(float));
  }
  return field;
}

// `count` as a whole number the way Python's operator.index takes it (int,
// numpy integers, anything with __index__), bool refused. Any size is read, so a
// count too big for a C integer is reported as out of range, not as a cast error.
py::int_ CheckThreadCountType(const py::object& count) {
  if (py::isinstance<py::bool_>(count) || !PyIndex_Check(count.ptr())) {
    throw py::type_error("threads must be an int, not " +
                         std::string(py::str(py::type::handle_of(count).attr("__name__"))));
  }
  PyObject* index = PyNumber_Index(count.ptr());
  if (index == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::int_>(index);
}

void SetThreads(const py::object& count) {
  const py::int_ index = CheckThreadCountType(count);
  int overflow = 0;
  const long long threads = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (threads == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow != 0 || threads < 1 || threads > kMaxWorkerThreads) {
    throw py::value_error("threads must be from 1 to " + std::to_string(kMaxWorkerThreads) +
                          ", not " + py::cast<std::string>(py::str(index.ptr())));
  }
  py::gil_scoped_release release;  // waits for core work under way on other threads
  SetCoreThreadCount(static_cast<int>(threads));
}

int Threads() {
  py::gil_scoped_release release;
  return CoreThreadCount();
}

// One sequence for tavrin.render: frames are pushed in order and rendered on
// request. Each call holds the sequence's own lock, taken after the interpreter
// lock is released, so threads sharing one sequence are kept apart.
class Sequence {
 public:
  Sequence(double amount, const std::string& quality, const std::string& look)
      : blur_(CheckSettings(amount, quality, look)) {}

  void Push(const py::object& frame) {
    const FrameView view = CheckFrame(frame, "frame");
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(mutex_);
    blur_.Push(HostPixels::From(view));
    older_channels_ = newest_channels_;
    newest_channels_ = view.channels;
  }

  py::array_t<uint8_t> RenderNewest() {
    return Render([this] { return Rendered{blur_.RenderNewest(), newest_channels_}; });
  }
  py::array_t<uint8_t> RenderOlder() {
    return Render([this] { return Rendered{blur_.RenderOlder(), older_channels_}; });
  }
  py::array_t<uint8_t> RenderOnly() {
    return Render([this] { return Rendered{blur_.RenderOnly(), newest_channels_}; });
  }
  py::array_t<uint8_t> RenderMiddle() {
    return Render([this] { return Rendered{blur_.RenderMiddle(), older_channels_}; });
  }
  py::array_t<uint8_t> RenderLast() {
    return Render([this] { return Rendered{blur_.RenderLast(), newest_channels_}; });
  }

 private:
  struct Rendered {
    HostPixels pixels;
    int channels = 4;
  };

  template <typename RenderFrame>
  py::array_t<uint8_t> Render(RenderFrame&& render_frame) {
    Rendered rendered;
    {
      py::gil_scoped_release release;
      std::lock_guard<std::mutex> lock(mutex_);
      rendered = render_frame();
    }
    FrameView layout;
    layout.width = rendered.pixels.width();
    layout.height = rendered.pixels.height();
    layout.channels = rendered.channels;
    py::array_t<uint8_t> result = NewFrameLike(layout);
    const FrameView result_view = ViewOf(result);
    {
      py::gil_scoped_release release;
      rendered.pixels.CopyTo(result_view);
    }
    return result;
  }

  std::mutex mutex_;
  SequenceBlur blur_;
  int newest_channels_ = 4;
  int older_channels_ = 4;
};

}  // namespace

PYBIND11_MODULE(_native, module) {
  module.doc() = "The Tavrin Motion Blur effect on numpy frames (see the tavrin package).";
  module.def("blur", &Blur, py::arg("current"), py::arg("previous").none(true), py::kw_only(),
             py::arg("amount") = kAmountDefault, py::arg("quality") = "high",
             py::arg("motion") = py::none(), py::arg("motion_previous") = py::none(),
             py::arg("next") = py::none(), py::arg("motion_next") = py::none(),
             py::arg("look") = LookName(BlurLook::kClassic),
             "current blurred along its motion against previous (or from motion_previous "
             "to motion; refined: against previous and next); the layout of current.");
  module.def("flow", &Flow, py::arg("current"), py::arg("previous").none(true), py::kw_only(),
             py::arg("quality") = "high", py::arg("next") = py::none(),
             py::arg("look") = LookName(BlurLook::kClassic),
             "The flow field of current against previous (refined: the motion at current "
             "from previous and next): (H/f) x (W/f) x 2 float32.");
  static const std::string set_threads_doc =
      "The effect's work runs on count threads from now on (1 to " +
      std::to_string(kMaxWorkerThreads) + ").";
  module.attr("AMOUNT_MIN") = kAmountMin;
  module.attr("AMOUNT_MAX") = kAmountMax;
  module.attr("AMOUNT_DEFAULT") = kAmountDefault;
  module.attr("FIRST_CURRENT_HOST_VERSION") = kFirstCurrentHostVersion;
  module.def("set_threads", &SetThreads, py::arg("count"), set_threads_doc.c_str());
  module.def("threads", &Threads, "The number of threads the effect's work runs on.");
  py::class_<Sequence>(module, "Sequence",
                       "Frames of one sequence, pushed in order and rendered on request.")
      .def(py::init<double, const std::string&, const std::string&>(), py::arg("amount"),
           py::arg("quality"), py::arg("look") = LookName(BlurLook::kClassic))
      .def("push", &Sequence::Push, py::arg("frame"), "Takes the next frame of the sequence.")
      .def("render_newest", &Sequence::RenderNewest,
           "The newest frame blurred against the one before it.")
      .def("render_older", &Sequence::RenderOlder,
           "The frame before the newest blurred against the newest (the first frame's rule).")
      .def("render_only", &Sequence::RenderOnly, "The only frame so far, unblurred.")
      .def("render_middle", &Sequence::RenderMiddle,
           "Refined: the frame before the newest, against both its neighbours.")
      .def("render_last", &Sequence::RenderLast,
           "Refined: the newest frame against the one before, once the clip has ended.");
}
