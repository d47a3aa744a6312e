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

#include "amount/amount_range.h"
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
  throw py::value_error("look must be " + JoinedLookNames("\"", ", ", " or ") + ", not \"" + name +
                        "\"");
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

// The motion frames of one frame: the motion frame (`current` itself unless
// `motion` is given) and its neighbours, as far as the look measures against
// them. A look that waits for the frame after takes `next` and needs a neighbour
// on either side; another needs the frame before (for the first frame of a clip,
// the one after, passed as `previous`).
struct MotionFrames {
  std::optional<FrameView> motion;  // empty: the current frame's own motion
  std::optional<FrameView> previous;
  std::optional<FrameView> next;
};

// The looks' names, the default first.
py::tuple LooksTuple() {
  const std::vector<std::string> names = LookNames();
  py::tuple looks(names.size());
  for (size_t i = 0; i < names.size(); ++i) looks[i] = py::str(names[i]);
  return looks;
}

bool TakesNext(const LookTraits& look) { return look.waits_for_next; }

// The frames of a look that measures against the frame before alone.
MotionFrames CheckPreviousFrames(const FrameView& current, const py::object& previous,
                                 const py::object& motion, const py::object& motion_previous) {
  if (motion.is_none() != motion_previous.is_none()) {
    throw py::value_error("motion and motion_previous are given together or not at all");
  }
  const bool own_motion = motion.is_none();
  MotionFrames frames;
  if (!previous.is_none() || own_motion) {
    const FrameView previous_view = CheckFrame(previous, "previous");
    CheckSameSize(current, "current", previous_view, "previous");
    if (own_motion) frames.previous = previous_view;
  }
  if (own_motion) return frames;
  frames.motion = CheckFrame(motion, "motion");
  frames.previous = CheckFrame(motion_previous, "motion_previous");
  CheckSameSize(*frames.motion, "motion", *frames.previous, "motion_previous");
  return frames;
}

// The frames of a look that measures against the frames on both sides.
MotionFrames CheckBothSidesFrames(BlurLook look, const FrameView& current,
                                  const py::object& previous, const py::object& next,
                                  const py::object& motion, const py::object& motion_previous,
                                  const py::object& motion_next) {
  MotionFrames frames;
  if (motion.is_none()) {
    if (!motion_previous.is_none() || !motion_next.is_none())
      throw py::value_error("motion_previous and motion_next go with motion");
    frames.previous = CheckOptionalFrame(previous, "previous", current, "current");
    frames.next = CheckOptionalFrame(next, "next", current, "current");
    if (!frames.previous && !frames.next) {
      throw py::value_error("look=\"" + std::string(LookName(look)) +
                            "\" needs previous, next or both");
    }
    return frames;
  }
  frames.motion = CheckFrame(motion, "motion");
  frames.previous = CheckOptionalFrame(motion_previous, "motion_previous", *frames.motion, "motion");
  frames.next = CheckOptionalFrame(motion_next, "motion_next", *frames.motion, "motion");
  if (!frames.previous && !frames.next)
    throw py::value_error("motion needs motion_previous, motion_next or both");
  return frames;
}

// `next_arguments` names the arguments that carry a frame after ("next", or
// "next and motion_next"), for the message when the look takes none.
MotionFrames CheckMotionFrames(BlurLook look, const FrameView& current, const py::object& previous,
                               const py::object& next, const py::object& motion,
                               const py::object& motion_previous, const py::object& motion_next,
                               const std::string& next_arguments) {
  if (TraitsOf(look).waits_for_next)
    return CheckBothSidesFrames(look, current, previous, next, motion, motion_previous, motion_next);
  if (!next.is_none() || !motion_next.is_none()) {
    throw py::value_error(next_arguments + " with look=" +
                          JoinedLookNames("\"", ", ", " or ", "", TakesNext));
  }
  return CheckPreviousFrames(current, previous, motion, motion_previous);
}

py::array_t<uint8_t> Blur(const py::object& current, const py::object& previous, double amount,
                          const std::string& quality, const py::object& motion,
                          const py::object& motion_previous, const py::object& next,
                          const py::object& motion_next, const std::string& look) {
  const BlurSettings settings = CheckSettings(amount, quality, look);
  const FrameView current_view = CheckFrame(current, "current");
  const MotionFrames frames = CheckMotionFrames(settings.look, current_view, previous, next, motion,
                                                motion_previous, motion_next,
                                                "next and motion_next go");
  py::array_t<uint8_t> result = NewFrameLike(current_view);
  const FrameView result_view = ViewOf(result);
  {
    // The arguments keep their arrays alive; `result` is not yet seen by Python.
    py::gil_scoped_release release;
    const HostPixels current_pixels = HostPixels::From(current_view);
    const std::optional<HostPixels> motion_pixels = PixelsOf(frames.motion);
    const std::optional<HostPixels> previous_pixels = PixelsOf(frames.previous);
    const std::optional<HostPixels> next_pixels = PixelsOf(frames.next);
    BlurOne(settings, current_pixels, motion_pixels ? *motion_pixels : current_pixels,
            Pointer(previous_pixels), Pointer(next_pixels))
        .CopyTo(result_view);
  }
  return result;
}

FlowValues MeasureFlowOf(bool high_quality, const FrameView& current_view,
                         const py::object& previous, const py::object& next, BlurLook look) {
  const MotionFrames frames = CheckMotionFrames(look, current_view, previous, next, py::none(),
                                                py::none(), py::none(), "next goes");
  py::gil_scoped_release release;
  const std::optional<HostPixels> previous_pixels = PixelsOf(frames.previous);
  const std::optional<HostPixels> next_pixels = PixelsOf(frames.next);
  return MeasureOne(high_quality, look, HostPixels::From(current_view), Pointer(previous_pixels),
                    Pointer(next_pixels));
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

// One sequence for tavrin.render: frames are pushed in order and each is
// rendered once the look has what it needs for it. Each call holds the
// sequence's own lock, taken after the interpreter lock is released, so threads
// sharing one sequence are kept apart.
class Sequence {
 public:
  Sequence(double amount, const std::string& quality, const std::string& look)
      : blur_(CheckSettings(amount, quality, look)) {}

  void Push(const py::object& frame) {
    const FrameView view = CheckFrame(frame, "frame");
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(mutex_);
    blur_.Push(HostPixels::From(view), view.channels);
  }

  void End() {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(mutex_);
    blur_.End();
  }

  bool Ready() {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(mutex_);
    return blur_.Ready();
  }

  py::array_t<uint8_t> Render() {
    HostPixels pixels;
    int channels = 4;
    {
      py::gil_scoped_release release;
      std::lock_guard<std::mutex> lock(mutex_);
      pixels = blur_.RenderReady(&channels);
    }
    FrameView layout;
    layout.width = pixels.width();
    layout.height = pixels.height();
    layout.channels = channels;
    py::array_t<uint8_t> result = NewFrameLike(layout);
    const FrameView result_view = ViewOf(result);
    {
      py::gil_scoped_release release;
      pixels.CopyTo(result_view);
    }
    return result;
  }

 private:
  std::mutex mutex_;
  SequenceBlur blur_;
};

}  // namespace

PYBIND11_MODULE(_native, module) {
  module.doc() = "The Tavrin Motion Blur effect on numpy frames (see the tavrin package).";
  module.attr("LOOKS") = LooksTuple();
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
      .def("end", &Sequence::End, "The clip has ended: the frames still waiting become ready.")
      .def("ready", &Sequence::Ready, "Whether a frame is ready to be rendered.")
      .def("render", &Sequence::Render,
           "The ready frame blurred, in its own layout (oldest first).");
}
