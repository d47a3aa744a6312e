// The motion session every client of the effect core renders through: one
// sequence of frames of one plan, its measurement, the grey images of the frames
// around the one being rendered, and the fields measured between them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "blur/motion_blur_driver.h"
#include "effect/blur_look.h"
#include "effect/frame_motion.h"
#include "effect/frame_plan.h"
#include "image/zo_image.h"

class BlurSource;
class MotionMeasurement;
class ProgressReporter;

// The frames whose grey images a sequence holds, by their place around the frame
// being rendered.
enum class GreyRole { kPrevious = 0, kCurrent = 1, kNext = 2 };

// The fields a sequence holds: measured against an earlier frame (the motion
// the effect blurs along) or against a later one, the motion at the frame
// itself taken from both (the refined look's), and the previous frame's flow
// against the current one (the check of the field against the previous frame).
enum class FieldRole {
  kAgainstPrevious = 0,
  kAgainstNext = 1,
  kMotionAtFrame = 2,
  kPreviousAgainstCurrent = 3,
};

// The calls that measure or blur take the client's progress observer (null:
// none), installed for the call under the lock and removed after it: no client
// sets the core's process-wide progress hook.
//
// Every call takes the core's lock (effect_lock.h) for its duration; one
// sequence serves one client thread at a time (the client keeps its own calls
// apart). A call that fails (ZoErr, std::bad_alloc) drops the grey images it
// keeps, so that the next frame starts afresh, and a field it was measuring; a
// failed Replan drops the measurement too. Images of another size or kind than
// the plan's are refused with std::invalid_argument, a call out of turn with
// std::logic_error; a refused call changes nothing.
class MotionSequence {
 public:
  // `frees_between_frames`: a client that renders frames far apart (the host
  // module, in any order) holds no frame-sized images between them: the greys
  // and the measurement's working images are made for each frame and freed by
  // EndFrame. Otherwise they are kept and reused from frame to frame.
  explicit MotionSequence(bool frees_between_frames = false);
  virtual ~MotionSequence();

  MotionSequence(const MotionSequence&) = delete;
  MotionSequence& operator=(const MotionSequence&) = delete;

  // Frames follow `plan` from now on. For another plan than the one before (a
  // change of quality, size or host kind) the sequence drops what it keeps and
  // makes a new measurement and field for it, and returns true. A plan without
  // a flow (HasFlow false) keeps nothing.
  bool Replan(const FramePlan& plan);
  const FramePlan& plan() const { return plan_; }
  // Whether the plan has a measurement: frames of it can be measured.
  bool Measures() const { return measurement_ != nullptr; }

  // The grey image of `frame` in the given role, replacing the one there. A
  // frame smaller than the plan counts as transparent outside its bounds.
  void MakeGrey(GreyRole role, const ZoImage& frame);
  // The greys of the current frame and of `other_role`'s frame in one go, with
  // the working images made once for both.
  void MakeGreys(const ZoImage& current, GreyRole other_role, const ZoImage& other);
  bool HasGrey(GreyRole role) const;
  // A grey made this frame, to copy into or out of (a client that keeps greys
  // of its own); a flow measured from it before counts as measured from
  // another frame. Throws std::logic_error when there is none.
  ZoImage& Grey(GreyRole role);

  // The next frame becomes the one rendered: the current grey becomes the
  // previous one, the next grey the current one. The greys are reused, not
  // copied.
  void Advance();
  // A gap in the sequence: no grey is the neighbour of the next frame.
  void Forget();

  // The flow of the `frame` grey against the `against` grey into the field of
  // that direction: against an earlier role into kAgainstPrevious, a later one
  // into kAgainstNext. Both greys must be there (std::logic_error otherwise).
  void MeasureFlow(GreyRole frame, GreyRole against, ProgressReporter* progress = nullptr,
                   LookFlow flow = LookFlow::kLucasKanade);
  bool HasField(FieldRole role) const;
  // A measured field (flow_width x flow_height, 2 channels, ZoFloat). Throws
  // std::logic_error when none is there.
  const ZoImage& Field(FieldRole role) const;

  // The motion at the current frame into the kMotionAtFrame field
  // (effect/frame_motion.h), measured with `flow`: with the previous and the
  // next grey there, both flows of the current one in one go (its pyramid made
  // once) and m of them; with one of them, the flow against it alone (b, or -f).
  //
  // With the dense inverse search, b is checked against the previous frame's
  // flow to the current one (flow/flow_consistency.h; kept from the frame before
  // when that measured it, measured otherwise, with the same bytes either way):
  // m takes the side that sees the pixel (OcclusionAwareMotionAtFrame). The
  // boundary pass (flow/motion_edge_snap.h) is not applied to m: on the layers
  // shots it lowered the blur's PSNR against the true blur (0.6 dB at 640 x 480,
  // 0.8 dB at 1080p). With Lucas-Kanade, m = (b - f) / 2 and nothing more.
  //
  // Returns which neighbours it used. Throws std::logic_error without a current
  // grey or without either neighbour's.
  MotionSource MeasureMotionAtFrame(ProgressReporter* progress = nullptr,
                                    LookFlow flow = LookFlow::kDenseInverseSearch);
  // The share of the frame's flow pixels whose motion against the previous
  // frame failed the consistency check, for the last MeasureMotionAtFrame with
  // the dense inverse search; empty when that had no previous frame or used
  // another flow.
  std::optional<double> UntrustedFraction() const { return untrusted_fraction_; }

  // `output` = `input` blurred by `amount` along a measured field in `look`
  // (BlurFrame's rules; the refined look goes with the kMotionAtFrame field);
  // from a blur source made before the flow, or from the input itself, with
  // the colours of its neighbour frames for the refined look.
  void Blur(const BlurSource& source, float amount, ZoImage& output,
            FieldRole role = FieldRole::kAgainstPrevious, BlurLook look = BlurLook::kClassic,
            ProgressReporter* progress = nullptr) const;
  void Blur(const ZoImage& input, float amount, ZoImage& output,
            FieldRole role = FieldRole::kAgainstPrevious, BlurLook look = BlurLook::kClassic,
            ProgressReporter* progress = nullptr,
            const NeighbourFrames& neighbours = NeighbourFrames()) const;

  // The end of a frame: a sequence that frees between frames gives back its
  // greys and working images; the measurement and the fields stay.
  void EndFrame();

  // The two frames a one-off measurement needs: `current`'s grey and
  // `previous`'s, and the flow of the one against the other, in the
  // kAgainstPrevious field.
  void MeasurePair(const ZoImage& current, const ZoImage& previous);

  // One frame of a stream: its grey is made, and when `follows` says that the
  // frame before it was the one handed in last (and that one's grey is still
  // kept) and `amount` is not 0, it is blurred into `output`. Then the frame's
  // grey is kept as the previous one of the next. Returns whether it blurred;
  // `output` is untouched otherwise.
  bool BlurInStream(const ZoImage& frame, bool follows, float amount, ZoImage& output);

 private:
  void DropFrameImages();
  void DropAll();
  std::unique_ptr<ZoImage>& GreySlot(GreyRole role) { return greys_[static_cast<int>(role)]; }
  const std::unique_ptr<ZoImage>& GreySlot(GreyRole role) const {
    return greys_[static_cast<int>(role)];
  }
  void MakeGreyUnlocked(GreyRole role, const ZoImage& frame);
  void MeasureFlowUnlocked(GreyRole frame, GreyRole against, LookFlow flow);
  void MeasureMotionUnlocked(MotionSource* source, LookFlow flow);
  void MeasureCheckedMotion(MotionSource* source);
  const ZoImage& MeasureReverseOfPrevious();
  ZoImage& FieldSlot(FieldRole role);
  void NoteMeasured(FieldRole role, GreyRole frame, GreyRole against, LookFlow flow);
  bool HoldsFlow(FieldRole role, GreyRole frame, GreyRole against, LookFlow flow) const;
  uint64_t& SerialOf(GreyRole role) { return grey_serials_[static_cast<int>(role)]; }

  const bool frees_between_frames_;
  FramePlan plan_;
  std::unique_ptr<MotionMeasurement> measurement_;
  // By GreyRole; an image is there only while it holds that frame's grey.
  std::unique_ptr<ZoImage> greys_[3];
  // A grey image no role holds, kept for reuse.
  std::unique_ptr<ZoImage> spare_grey_;
  // By GreyRole: a number no other grey made by this sequence had (0: none), so
  // a field knows which frames it was measured between.
  uint64_t grey_serials_[3] = {0, 0, 0};
  uint64_t last_serial_ = 0;
  // By FieldRole; the kAgainstPrevious field is made with the measurement.
  std::unique_ptr<ZoImage> fields_[4];
  bool field_measured_[4] = {false, false, false, false};
  // What each measured field was measured between, and with which flow.
  struct FieldSource {
    uint64_t frame = 0;
    uint64_t against = 0;
    LookFlow flow = LookFlow::kLucasKanade;
  };
  FieldSource field_sources_[4];
  // The consistency mask of the field against the previous frame.
  std::unique_ptr<ZoImage> backward_mask_;
  std::optional<double> untrusted_fraction_;
};
