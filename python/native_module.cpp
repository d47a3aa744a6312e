// tavrin._native: the effect for numpy frames. The checks of outside input live
// here and in python/frame_arguments.cpp (Python exceptions with clear
// messages, never a crash); the work runs in python/effect_calls.cpp with the
// interpreter lock released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "amount/amount_range.h"
#include "effect/blur_look.h"
#include "effect/core_threads.h"
#include "effect/frame_plan.h"
#include "effect/linear_light.h"
#include "image/worker_threads.h"
#include "python/effect_calls.h"
#include "python/frame_arguments.h"
#include "python/frame_pixels.h"

namespace py = pybind11;

namespace {

// The match is exact: "High" is an error, not another spelling.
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

BlurSettings CheckSettings(double amount, const std::string& quality, const std::string& look) {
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

// The transfer named `name`; None: what frames of `kind` encode unless told,
// sRGB for integer samples, linear light for float ones.
Transfer CheckTransfer(const std::optional<std::string>& name, SampleKind kind) {
  if (!name) return kind == SampleKind::kFloat32 ? Transfer::kLinear : Transfer::kSrgb;
  if (*name == "srgb") return Transfer::kSrgb;
  if (*name == "bt709") return Transfer::kBt709;
  if (*name == "linear") return Transfer::kLinear;
  throw py::value_error("transfer must be \"srgb\", \"bt709\" or \"linear\", not \"" + *name +
                        "\"");
}

bool BlursDeep(const LookTraits& look) { return look.blurs_deep; }
bool BlursAlongMotionAtFrame(const LookTraits& look) {
  return look.field == LookField::kMotionAtFrame;
}

// "look=\"refined\"": the looks for which `keep` holds.
std::string LooksThat(bool (*keep)(const LookTraits&)) {
  return "look=" + JoinedLookNames("\"", ", ", " or ", "", keep);
}

// Blending in linear light is a look's that blurs in float.
void CheckLinearLook(BlurLook look, bool linear) {
  if (!linear || TraitsOf(look).blurs_deep) return;
  throw py::value_error("linear=True needs " + LooksThat(BlursDeep) + ": the " +
                        std::string(LookName(look)) + " look blends 8-bit values");
}

// 16-bit and float frames are blurred at their depth, by a look that can.
void CheckDepthLook(BlurLook look, const FrameView& frame, const char* name) {
  if (!IsDeep(frame.kind) || TraitsOf(look).blurs_deep) return;
  throw py::value_error(std::string(name) + " has dtype " + KindName(frame.kind) + ", which needs " +
                        LooksThat(BlursDeep) + ": the " + std::string(LookName(look)) +
                        " look blurs 8-bit frames only");
}

// The settings of a call on frames of `kind`, checked.
BlurSettings CheckFrameSettings(double amount, const std::string& quality, const std::string& look,
                                bool linear, const std::optional<std::string>& transfer,
                                const FrameView& current) {
  BlurSettings settings = CheckSettings(amount, quality, look);
  CheckLinearLook(settings.look, linear);
  CheckDepthLook(settings.look, current, "current");
  settings.linear = linear;
  settings.transfer = CheckTransfer(transfer, current.kind);
  return settings;
}

// A frame of the dtype of `like`.
FrameView CheckFrameOfKind(const py::handle& object, const char* name, const FrameView& like,
                           const char* like_name) {
  const FrameView view = CheckFrame(object, name);
  CheckSameKind(like, like_name, view, name);
  return view;
}

// An optional frame of the dtype and size of `like` (None: absent).
std::optional<FrameView> CheckOptionalFrame(const py::object& object, const char* name,
                                            const FrameView& like, const char* like_name) {
  if (object.is_none()) return std::nullopt;
  const FrameView view = CheckFrameOfKind(object, name, like, like_name);
  CheckSameSize(like, like_name, view, name);
  return view;
}

std::optional<FramePixels> PixelsOf(const std::optional<FrameView>& view, Transfer transfer) {
  if (!view) return std::nullopt;
  return FramePixels::From(*view, transfer);
}

const FramePixels* Pointer(const std::optional<FramePixels>& pixels) {
  return pixels ? &*pixels : nullptr;
}

// The motion frames of one frame: the motion frame (`current` itself unless
// `motion` is given) and its neighbours, as far as the look measures against
// them. A look that waits for the frame after takes `next` and needs a neighbour
// on either side; another needs the frame before (for the first frame of a clip,
// the one after, passed as `previous`). Every frame has the dtype of `current`.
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
    const FrameView previous_view = CheckFrameOfKind(previous, "previous", current, "current");
    CheckSameSize(current, "current", previous_view, "previous");
    if (own_motion) frames.previous = previous_view;
  }
  if (own_motion) return frames;
  frames.motion = CheckFrameOfKind(motion, "motion", current, "current");
  frames.previous = CheckFrameOfKind(motion_previous, "motion_previous", current, "current");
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
  frames.motion = CheckFrameOfKind(motion, "motion", current, "current");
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
    throw py::value_error(next_arguments + " with " + LooksThat(TakesNext));
  }
  return CheckPreviousFrames(current, previous, motion, motion_previous);
}

// Motion given as a field is blurred along by a look that blurs along the
// motion at the frame.
void CheckFieldLook(BlurLook look) {
  if (BlursAlongMotionAtFrame(TraitsOf(look))) return;
  throw py::value_error("motion as a field (H x W x 2) needs " + LooksThat(BlursAlongMotionAtFrame) +
                        ": the " + std::string(LookName(look)) +
                        " look blurs along the flow it measures");
}

// `current` blurred along the field `motion`; `previous` and `next`, checked as
// frames of the call, give what falls off the frame in the refined look.
py::array BlurAlongField(const BlurSettings& settings, const FrameView& current_view,
                         const py::object& previous, const py::object& next,
                         const py::object& motion, const py::object& motion_previous,
                         const py::object& motion_next) {
  CheckFieldLook(settings.look);
  if (!motion_previous.is_none() || !motion_next.is_none()) {
    throw py::value_error("motion_previous and motion_next go with motion frames, not a field");
  }
  const std::optional<FrameView> previous_view =
      CheckOptionalFrame(previous, "previous", current_view, "current");
  const std::optional<FrameView> next_view = CheckOptionalFrame(next, "next", current_view, "current");
  const FramePlan plan =
      PlanFrame(current_view.width, current_view.height, settings.high_quality, false);
  const FlowValues given = CheckField(motion, "motion", plan);
  py::array result = NewFrameLike(current_view);
  const FrameView result_view = ViewOf(result, current_view.kind);
  {
    py::gil_scoped_release release;
    const std::optional<FramePixels> previous_pixels = PixelsOf(previous_view, settings.transfer);
    const std::optional<FramePixels> next_pixels = PixelsOf(next_view, settings.transfer);
    BlurAlongOne(settings, FramePixels::From(current_view, settings.transfer), given,
                 Pointer(previous_pixels), Pointer(next_pixels))
        .CopyTo(result_view);
  }
  return result;
}

py::array Blur(const py::object& current, const py::object& previous, double amount,
               const std::string& quality, const py::object& motion,
               const py::object& motion_previous, const py::object& next,
               const py::object& motion_next, const std::string& look, bool linear,
               const std::optional<std::string>& transfer) {
  const FrameView current_view = CheckFrame(current, "current");
  const BlurSettings settings =
      CheckFrameSettings(amount, quality, look, linear, transfer, current_view);
  if (IsFieldShaped(motion)) {
    return BlurAlongField(settings, current_view, previous, next, motion, motion_previous,
                          motion_next);
  }
  const MotionFrames frames = CheckMotionFrames(settings.look, current_view, previous, next, motion,
                                                motion_previous, motion_next,
                                                "next and motion_next go");
  py::array result = NewFrameLike(current_view);
  const FrameView result_view = ViewOf(result, current_view.kind);
  {
    // The arguments keep their arrays alive; `result` is not yet seen by Python.
    py::gil_scoped_release release;
    const FramePixels current_pixels = FramePixels::From(current_view, settings.transfer);
    const std::optional<FramePixels> motion_pixels = PixelsOf(frames.motion, settings.transfer);
    const std::optional<FramePixels> previous_pixels = PixelsOf(frames.previous, settings.transfer);
    const std::optional<FramePixels> next_pixels = PixelsOf(frames.next, settings.transfer);
    BlurOne(settings, current_pixels, motion_pixels ? *motion_pixels : current_pixels,
            Pointer(previous_pixels), Pointer(next_pixels), !motion_pixels.has_value())
        .CopyTo(result_view);
  }
  return result;
}

FlowValues MeasureFlowOf(bool high_quality, const FrameView& current_view,
                         const py::object& previous, const py::object& next, BlurLook look,
                         Transfer transfer) {
  const MotionFrames frames = CheckMotionFrames(look, current_view, previous, next, py::none(),
                                                py::none(), py::none(), "next goes");
  py::gil_scoped_release release;
  const std::optional<FramePixels> previous_pixels = PixelsOf(frames.previous, transfer);
  const std::optional<FramePixels> next_pixels = PixelsOf(frames.next, transfer);
  return MeasureOne(high_quality, look, FramePixels::From(current_view, transfer),
                    Pointer(previous_pixels), Pointer(next_pixels));
}

py::array_t<float> Flow(const py::object& current, const py::object& previous,
                        const std::string& quality, const py::object& next,
                        const std::string& look, const std::optional<std::string>& transfer) {
  const bool high_quality = CheckQuality(quality);
  const BlurLook chosen = CheckLook(look);
  const FrameView current_view = CheckFrame(current, "current");
  const FlowValues values = MeasureFlowOf(high_quality, current_view, previous, next, chosen,
                                          CheckTransfer(transfer, current_view.kind));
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
  // The guard takes the interpreter lock back on return, before the bindings turn the int into a
  // Python object.
  py::gil_scoped_release release;
  return CoreThreadCount();
}

// One sequence for tavrin.render: frames are pushed in order and each is
// rendered once the look has what it needs for it, or rendered at once along
// the field given with it. Every frame has the first frame's dtype, which
// decides the transfer left unnamed. Each call holds the sequence's own lock,
// taken after the interpreter lock is released, so threads sharing one
// sequence are kept apart.
class Sequence {
 public:
  Sequence(double amount, const std::string& quality, const std::string& look, bool linear,
           const std::optional<std::string>& transfer, bool given_motion)
      : settings_(CheckSettings(amount, quality, look)), transfer_(transfer) {
    CheckLinearLook(settings_.look, linear);
    if (given_motion) CheckFieldLook(settings_.look);
    if (transfer_) CheckTransfer(transfer_, SampleKind::kUInt8);
    settings_.linear = linear;
  }

  void Push(const py::object& frame) {
    const FrameView view = CheckSequenceFrame(frame);
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(mutex_);
    BlurFor().Push(FramePixels::From(view, settings_.transfer), view.channels);
  }

  py::array RenderAlong(const py::object& frame, const py::object& motion) {
    CheckFieldLook(settings_.look);
    const FrameView view = CheckSequenceFrame(frame);
    if (!IsFieldShaped(motion)) {
      throw py::value_error("motion must be H x W x 2 (a field), not " +
                            std::string(py::str(py::type::handle_of(motion).attr("__name__"))) +
                            (py::isinstance<py::array>(motion)
                                 ? " of shape " + std::string(py::str(motion.attr("shape")))
                                 : std::string()));
    }
    const FlowValues given =
        CheckField(motion, "motion", PlanFrame(view.width, view.height, settings_.high_quality,
                                               false));
    FramePixels pixels;
    {
      py::gil_scoped_release release;
      std::lock_guard<std::mutex> lock(mutex_);
      pixels = BlurFor().RenderAlong(FramePixels::From(view, settings_.transfer), given);
    }
    return FrameOf(pixels, view.channels);
  }

  void End() {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    if (blur_) blur_->End();
  }

  bool Ready() {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(mutex_);
    return blur_ && blur_->Ready();
  }

  py::array Render() {
    FramePixels pixels;
    int channels = 4;
    {
      py::gil_scoped_release release;
      std::lock_guard<std::mutex> lock(mutex_);
      if (!blur_) throw std::logic_error("no frame is ready");
      pixels = blur_->RenderReady(&channels);
    }
    return FrameOf(pixels, channels);
  }

 private:
  // `frame` checked as the next one: the first decides the dtype (as far as the
  // look blurs it), the others share it. Under the interpreter lock.
  FrameView CheckSequenceFrame(const py::object& frame) {
    FrameView view = CheckFrame(frame, "frame");
    if (kind_) {
      FrameView first;
      first.kind = *kind_;
      CheckSameKind(first, "the sequence's first frame", view, "frame");
      return view;
    }
    CheckDepthLook(settings_.look, view, "frame");
    kind_ = view.kind;
    settings_.transfer = CheckTransfer(transfer_, view.kind);
    return view;
  }

  // The sequence's blur, made at its first frame (when the transfer is known).
  // Under the sequence's lock.
  SequenceBlur& BlurFor() {
    if (ended_) throw std::logic_error("the sequence has ended");
    if (!blur_) blur_.reset(new SequenceBlur(settings_));
    return *blur_;
  }

  // A new numpy frame of `pixels` in the sequence's dtype.
  py::array FrameOf(const FramePixels& pixels, int channels) const {
    FrameView layout;
    layout.kind = *kind_;
    layout.width = pixels.width();
    layout.height = pixels.height();
    layout.channels = channels;
    py::array result = NewFrameLike(layout);
    const FrameView result_view = ViewOf(result, layout.kind);
    {
      py::gil_scoped_release release;
      pixels.CopyTo(result_view);
    }
    return result;
  }

  std::mutex mutex_;
  BlurSettings settings_;  // the transfer set at the first frame
  const std::optional<std::string> transfer_;
  std::optional<SampleKind> kind_;  // the first frame's, under the interpreter lock
  std::unique_ptr<SequenceBlur> blur_;
  bool ended_ = false;
};

}  // namespace

PYBIND11_MODULE(_native, module) {
  module.doc() = "The Tavrin Motion Blur effect on numpy frames (see the tavrin package).";
  module.attr("LOOKS") = LooksTuple();
  module.def("blur", &Blur, py::arg("current"), py::arg("previous").none(true), py::kw_only(),
             py::arg("amount") = kAmountDefault, py::arg("quality") = "high",
             py::arg("motion") = py::none(), py::arg("motion_previous") = py::none(),
             py::arg("next") = py::none(), py::arg("motion_next") = py::none(),
             py::arg("look") = LookName(BlurLook::kClassic), py::arg("linear") = false,
             py::arg("transfer") = py::none(),
             "current blurred along its motion against previous (or from motion_previous "
             "to motion, or along motion given as a field; refined: against previous and "
             "next); the layout and dtype of current.");
  module.def("flow", &Flow, py::arg("current"), py::arg("previous").none(true), py::kw_only(),
             py::arg("quality") = "high", py::arg("next") = py::none(),
             py::arg("look") = LookName(BlurLook::kClassic), py::arg("transfer") = py::none(),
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
      .def(py::init<double, const std::string&, const std::string&, bool,
                    const std::optional<std::string>&, bool>(),
           py::arg("amount"), py::arg("quality"), py::arg("look") = LookName(BlurLook::kClassic),
           py::kw_only(), py::arg("linear") = false, py::arg("transfer") = py::none(),
           py::arg("given_motion") = false)
      .def("push", &Sequence::Push, py::arg("frame"), "Takes the next frame of the sequence.")
      .def("render_along", &Sequence::RenderAlong, py::arg("frame"), py::arg("motion"),
           "The next frame blurred at once along the field motion.")
      .def("end", &Sequence::End, "The clip has ended: the frames still waiting become ready.")
      .def("ready", &Sequence::Ready, "Whether a frame is ready to be rendered.")
      .def("render", &Sequence::Render,
           "The ready frame blurred, in its own layout (oldest first).");
}
