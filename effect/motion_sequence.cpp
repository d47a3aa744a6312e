/*
 * Keeps the grey images of up to three neighbouring frames, measures flow fields between them and
 * blurs frames along those fields. A plan is set first; then greys are made by role, a flow or the
 * motion at the frame is measured from them, and a blur reads the resulting field. Advance shifts
 * the greys one role earlier for the next frame. Serial numbers travel with the greys, so a field
 * measured for one frame can be recognised and reused for the next. Failures for lack of memory
 * drop the greys, while refused calls pass through.
 */
#include "effect/motion_sequence.h"

#include <new>
#include <stdexcept>
#include <utility>

#include "effect/effect_lock.h"
#include "effect/frame_blur.h"
#include "effect/motion_measurement.h"
#include "flow/flow_consistency.h"
#include "image/progress.h"
#include "image/zo_error.h"

namespace {

// The role's value, 0 to 3, indexes fields_, field_measured_ and field_sources_ alike, so a new
// role needs a longer array in all three.
int IndexOf(FieldRole role) { return static_cast<int>(role); }

// Runs `work`; when it fails (memory ran out), `drop` runs before the
// exception goes on. A refused call (std::logic_error, std::invalid_argument)
// changes nothing.
template <typename Work, typename Drop>
auto DroppingOnFailure(Work&& work, Drop&& drop) -> decltype(work()) {
  try {
    // Returning the call's own result, even when its type is void, lets one template serve both
    // the measuring calls and BlurInStream's bool.
    return work();
  } catch (const ZoErr&) {
    // The bare throw after this passes on the same exception object, so the client still sees the
    // original error. `drop` must not throw itself, or its exception would replace that one.
    drop();
    throw;
  } catch (const std::bad_alloc&) {
    drop();
    throw;
  }
}

}  // namespace

MotionSequence::MotionSequence(bool frees_between_frames)
    : frees_between_frames_(frees_between_frames) {}

MotionSequence::~MotionSequence() {
  // The images and the estimator were made under the core's lock; the image
  // library's allocator keeps process-wide counts, so they go back under it too.
  const EffectEntry entry;
  // The members are emptied here, inside the body, because `entry` gives the lock back when the
  // body ends, which is before the members' own destructors run. By then those find null pointers.
  DropAll();
}

// Gives up the greys but leaves the fields and their measured flags, so a field finished earlier
// can still be read. It also runs from DropAll when no measurement exists, hence the null check.
void MotionSequence::DropFrameImages() {
  for (std::unique_ptr<ZoImage>& grey : greys_) grey.reset();
  // With serial 0 a role matches no field in HoldsFlow. last_serial_ is not set back, so greys
  // made later get numbers that no older field was measured from.
  for (uint64_t& serial : grey_serials_) serial = 0;
  spare_grey_.reset();
  if (measurement_ != nullptr) measurement_->ReleaseWorkImages();
}

void MotionSequence::DropAll() {
  DropFrameImages();
  // The field before the measurement: the reverse of their making.
  for (std::unique_ptr<ZoImage>& field : fields_) field.reset();
  // The entries of field_sources_ can stay as they are: HoldsFlow also requires this flag, and
  // NoteMeasured rewrites the source whenever it sets the flag again.
  for (bool& measured : field_measured_) measured = false;
  backward_mask_.reset();
  untrusted_fraction_.reset();
  measurement_.reset();
}

bool MotionSequence::Replan(const FramePlan& plan) {
  const EffectEntry entry;
  // An unchanged plan keeps the greys and fields, so a client may call this before each frame.
  // When an earlier Replan failed, measurement_ is null although plan_ already equals `plan`; a
  // plan with a flow then passes both tests and is tried again.
  if (measurement_ != nullptr && plan == plan_) return false;
  if (measurement_ == nullptr && !plan.HasFlow() && plan == plan_) return false;
  // The old images go before the new ones are made, so two plans' images are not held at the same
  // time.
  DropAll();
  plan_ = plan;
  if (!plan.HasFlow()) return true;
  // If the measurement cannot be made after the field was, DropAll takes the field away again. A
  // measurement that exists therefore has its kAgainstPrevious field beside it.
  DroppingOnFailure(
      [&] {
        fields_[IndexOf(FieldRole::kAgainstPrevious)] = NewFlowField(plan);
        measurement_.reset(new MotionMeasurement(plan));
      },
      [&] { DropAll(); });
  return true;
}

void MotionSequence::MakeGreyUnlocked(GreyRole role, const ZoImage& frame) {
  // Because of this test, and because DropAll empties the greys before the measurement, a grey in
  // a role implies that measurement_ is set. The measuring methods rely on that and test just the
  // greys.
  if (measurement_ == nullptr) throw std::logic_error("MotionSequence: no measurement for the plan");
  std::unique_ptr<ZoImage>& slot = GreySlot(role);
  // The role's old grey is given up only once the new one is made.
  std::unique_ptr<ZoImage> grey = std::move(spare_grey_);
  // The spare is null on the first frames and after DropFrameImages or a freeing MakeGreys;
  // otherwise the image of a replaced or outdated frame is written over.
  if (grey == nullptr) grey = measurement_->NewGrey();
  measurement_->MakeGrey(frame, *grey);
  // The replaced grey becomes the next spare. If the role was empty, the spare becomes null and
  // the next grey is newly allocated.
  spare_grey_ = std::move(slot);
  slot = std::move(grey);
  // Counting up before the assignment makes the first serial 1, which leaves 0 free to mean an
  // empty role.
  SerialOf(role) = ++last_serial_;
}

void MotionSequence::MakeGrey(GreyRole role, const ZoImage& frame) {
  const EffectEntry entry;
  DroppingOnFailure([&] { MakeGreyUnlocked(role, frame); }, [&] { DropFrameImages(); });
}

void MotionSequence::MakeGreys(const ZoImage& current, GreyRole other_role, const ZoImage& other) {
  const EffectEntry entry;
  DroppingOnFailure(
      [&] {
        if (measurement_ == nullptr)
          throw std::logic_error("MotionSequence: no measurement for the plan");
        // Both greys below then find the full-size working images already there.
        measurement_->ReserveWorkImages();
        MakeGreyUnlocked(GreyRole::kCurrent, current);
        MakeGreyUnlocked(other_role, other);
        // The two greys stay for the measurement that follows; just the working images and the
        // grey that was replaced are given back now. EndFrame frees the greys.
        if (frees_between_frames_) {
          measurement_->ReleaseWorkImages();
          spare_grey_.reset();
        }
      },
      [&] { DropFrameImages(); });
}

bool MotionSequence::HasGrey(GreyRole role) const { return GreySlot(role) != nullptr; }

ZoImage& MotionSequence::Grey(GreyRole role) {
  // Tested before the serial is raised, so a refused call leaves an empty role at serial 0.
  if (GreySlot(role) == nullptr) throw std::logic_error("MotionSequence: no grey in that role");
  // The caller may write into it: flows measured from it no longer hold.
  SerialOf(role) = ++last_serial_;
  return *GreySlot(role);
}

void MotionSequence::Advance() {
  const EffectEntry entry;
  // The moves run from the oldest role to the newest; in another order a grey would be overwritten
  // before it had moved on. A spare already held is freed by this assignment, and the last move
  // leaves the kNext slot null.
  spare_grey_ = std::move(GreySlot(GreyRole::kPrevious));
  GreySlot(GreyRole::kPrevious) = std::move(GreySlot(GreyRole::kCurrent));
  GreySlot(GreyRole::kCurrent) = std::move(GreySlot(GreyRole::kNext));
  // The serials follow their images. If current was 5 and next 6, they are now previous 5 and
  // current 6, so a field noted as 5 against 6 is found by HoldsFlow as previous against current.
  SerialOf(GreyRole::kPrevious) = SerialOf(GreyRole::kCurrent);
  SerialOf(GreyRole::kCurrent) = SerialOf(GreyRole::kNext);
  SerialOf(GreyRole::kNext) = 0;
}

void MotionSequence::Forget() {
  const EffectEntry entry;
  for (std::unique_ptr<ZoImage>& grey : greys_) {
    if (grey == nullptr) continue;
    // One image is kept for the next MakeGrey and the others are freed. The fields keep their
    // contents, but with the serials at 0 none of them counts as a flow between the current greys.
    if (spare_grey_ == nullptr) {
      spare_grey_ = std::move(grey);
    } else {
      grey.reset();
    }
  }
  for (uint64_t& serial : grey_serials_) serial = 0;
}

// Hands out a role's field for writing, made on first use at the plan's flow size. Its old
// contents count as lost from here on, so whoever needs them must read or move them first, and the
// flag must be set again once the measurement has succeeded.
ZoImage& MotionSequence::FieldSlot(FieldRole role) {
  std::unique_ptr<ZoImage>& field = fields_[IndexOf(role)];
  if (field == nullptr) field = NewFlowField(plan_);
  // A measurement that stops half way leaves no field to use.
  field_measured_[IndexOf(role)] = false;
  return *field;
}

// To be called after the measurement returned and before the greys change roles, since it records
// the serials that the two roles have at this moment.
void MotionSequence::NoteMeasured(FieldRole role, GreyRole frame, GreyRole against,
                                  LookFlow flow) {
  field_measured_[IndexOf(role)] = true;
  field_sources_[IndexOf(role)] = FieldSource{SerialOf(frame), SerialOf(against), flow};
}

// Compares serials rather than roles, because the same frame stands in another role after Advance.
// The flow kind must match too: a Lucas-Kanade field between the right two frames does not stand
// in for a dense inverse search one.
bool MotionSequence::HoldsFlow(FieldRole role, GreyRole frame, GreyRole against,
                               LookFlow flow) const {
  const FieldSource& held = field_sources_[IndexOf(role)];
  const uint64_t frame_serial = grey_serials_[static_cast<int>(frame)];
  const uint64_t against_serial = grey_serials_[static_cast<int>(against)];
  return field_measured_[IndexOf(role)] && frame_serial != 0 && against_serial != 0 &&
         held.frame == frame_serial && held.against == against_serial && held.flow == flow;
}

void MotionSequence::MeasureFlowUnlocked(GreyRole frame, GreyRole against, LookFlow flow) {
  if (frame == against) throw std::logic_error("MotionSequence: a frame against itself");
  // Roles compare by their place in time, previous 0, current 1, next 2. Current against previous
  // gives 0 < 1 and goes to kAgainstPrevious; previous against current gives 1 < 0, which is
  // false, and goes to kAgainstNext.
  const FieldRole role =
      against < frame ? FieldRole::kAgainstPrevious : FieldRole::kAgainstNext;
  // Checked before FieldSlot, which would clear the measured flag: a refused call must leave the
  // old field readable.
  if (GreySlot(frame) == nullptr || GreySlot(against) == nullptr)
    throw std::logic_error("MotionSequence: a grey to measure is missing");
  ZoImage& field = FieldSlot(role);
  measurement_->MeasureFlow(*GreySlot(frame), *GreySlot(against), field, flow);
  NoteMeasured(role, frame, against, flow);
}

// The previous frame's dense-inverse-search flow against the current one: the
// frame before measured it as its field against the next frame when it was
// rendered; otherwise it is measured now (the same bytes: a pair's flows are
// those of two single ones).
const ZoImage& MotionSequence::MeasureReverseOfPrevious() {
  const LookFlow dis = LookFlow::kDenseInverseSearch;
  const FieldRole reverse = FieldRole::kPreviousAgainstCurrent;
  // The serial test also succeeds when the motion at the same frame is measured a second time,
  // since the field then still lies in this role from the first time.
  if (HoldsFlow(reverse, GreyRole::kPrevious, GreyRole::kCurrent, dis)) return Field(reverse);
  ZoImage& field = FieldSlot(reverse);
  measurement_->MeasureFlow(*GreySlot(GreyRole::kPrevious), *GreySlot(GreyRole::kCurrent), field,
                            dis);
  NoteMeasured(reverse, GreyRole::kPrevious, GreyRole::kCurrent, dis);
  return field;
}

// The refined look's measurement with the dense inverse search (see
// MeasureMotionAtFrame).
void MotionSequence::MeasureCheckedMotion(MotionSource* source) {
  const LookFlow dis = LookFlow::kDenseInverseSearch;
  const bool has_previous = HasGrey(GreyRole::kPrevious);
  const bool has_next = HasGrey(GreyRole::kNext);
  // The field the frame before measured against this one is kept before the
  // field against the next frame is measured over it.
  if (HoldsFlow(FieldRole::kAgainstNext, GreyRole::kPrevious, GreyRole::kCurrent, dis)) {
    const int next = IndexOf(FieldRole::kAgainstNext);
    const int reverse = IndexOf(FieldRole::kPreviousAgainstCurrent);
    std::swap(fields_[next], fields_[reverse]);
    std::swap(field_measured_[next], field_measured_[reverse]);
    std::swap(field_sources_[next], field_sources_[reverse]);
  }
  ZoImage& motion = FieldSlot(FieldRole::kMotionAtFrame);
  // One value per flow pixel. The mask is made once and lasts until DropAll, so its size fits the
  // plan.
  if (backward_mask_ == nullptr) {
    backward_mask_.reset(new ZoImage(plan_.flow_width, plan_.flow_height, 1, ZoFloat, 0));
  }
  // Emptied before measuring, so that a failure below does not leave the previous frame's share
  // behind.
  untrusted_fraction_.reset();
  if (has_previous && has_next) {
    ZoImage& backward = FieldSlot(FieldRole::kAgainstPrevious);
    ZoImage& forward = FieldSlot(FieldRole::kAgainstNext);
    measurement_->MeasureFlowPair(*GreySlot(GreyRole::kCurrent), *GreySlot(GreyRole::kPrevious),
                                  *GreySlot(GreyRole::kNext), backward, forward, dis);
    NoteMeasured(FieldRole::kAgainstPrevious, GreyRole::kCurrent, GreyRole::kPrevious, dis);
    NoteMeasured(FieldRole::kAgainstNext, GreyRole::kCurrent, GreyRole::kNext, dis);
  } else {
    MeasureFlowUnlocked(GreyRole::kCurrent, has_previous ? GreyRole::kPrevious : GreyRole::kNext,
                        dis);
  }
  // Fetched after the measurement, since Field throws for a role that is not marked as measured. A
  // null pointer tells MotionAtFrame that this neighbour is missing.
  const ZoImage* backward = has_previous ? &Field(FieldRole::kAgainstPrevious) : nullptr;
  const ZoImage* forward = has_next ? &Field(FieldRole::kAgainstNext) : nullptr;
  if (has_previous) {
    // Runs with a previous frame alone as well: the mask then does not enter the motion, but the
    // share of failed pixels is still reported.
    const ConsistencyCount count =
        MarkInconsistentMotion(*backward, MeasureReverseOfPrevious(), *backward_mask_);
    untrusted_fraction_ = count.UntrustedFraction();
  } else {
    const float trusted = kMotionTrusted;
    backward_mask_->Fill(&trusted);
  }
  // The mask helps to choose between two sides, so it is used just when both flows exist. With one
  // neighbour MotionAtFrame works from that flow alone.
  if (has_previous && has_next) {
    OcclusionAwareMotionAtFrame(*backward, *forward, *backward_mask_, motion);
    *source = MotionSource::kBothNeighbours;
  } else {
    *source = MotionAtFrame(backward, forward, motion);
  }
}

void MotionSequence::MeasureMotionUnlocked(MotionSource* source, LookFlow flow) {
  const bool has_previous = HasGrey(GreyRole::kPrevious);
  const bool has_next = HasGrey(GreyRole::kNext);
  // Refused before any field is touched. Past this test at least one neighbour is there, so a
  // missing previous frame below means that the next one exists.
  if (!HasGrey(GreyRole::kCurrent) || (!has_previous && !has_next))
    throw std::logic_error("MotionSequence: the motion at a frame needs its grey and a neighbour's");
  if (flow == LookFlow::kDenseInverseSearch) {
    MeasureCheckedMotion(source);
    // Set last, after FieldSlot cleared it at the start, so a measurement that throws leaves no
    // motion field to blur along.
    field_measured_[IndexOf(FieldRole::kMotionAtFrame)] = true;
    return;
  }
  // Lucas-Kanade motion has no consistency check, so a share left from an earlier dense inverse
  // search must not be reported for it.
  untrusted_fraction_.reset();
  ZoImage& motion = FieldSlot(FieldRole::kMotionAtFrame);
  if (has_previous && has_next) {
    ZoImage& backward = FieldSlot(FieldRole::kAgainstPrevious);
    ZoImage& forward = FieldSlot(FieldRole::kAgainstNext);
    measurement_->MeasureFlowPair(*GreySlot(GreyRole::kCurrent), *GreySlot(GreyRole::kPrevious),
                                  *GreySlot(GreyRole::kNext), backward, forward, flow);
    NoteMeasured(FieldRole::kAgainstPrevious, GreyRole::kCurrent, GreyRole::kPrevious, flow);
    NoteMeasured(FieldRole::kAgainstNext, GreyRole::kCurrent, GreyRole::kNext, flow);
  } else {
    MeasureFlowUnlocked(GreyRole::kCurrent, has_previous ? GreyRole::kPrevious : GreyRole::kNext,
                        flow);
  }
  // For content moving 4 pixels right per frame, b is -4 and f is +4, so m = (-4 - 4) / 2 = -4.
  // With the next frame alone, -f gives the same -4.
  const ZoImage* backward = has_previous ? &Field(FieldRole::kAgainstPrevious) : nullptr;
  const ZoImage* forward = has_next ? &Field(FieldRole::kAgainstNext) : nullptr;
  *source = MotionAtFrame(backward, forward, motion);
  field_measured_[IndexOf(FieldRole::kMotionAtFrame)] = true;
}

MotionSource MotionSequence::MeasureMotionAtFrame(ProgressReporter* progress, LookFlow flow) {
  const EffectEntry entry;
  const ProgressScope observed(progress);
  // The starting value is a placeholder: a measurement that succeeds assigns the source, and one
  // that throws returns nothing.
  MotionSource source = MotionSource::kBothNeighbours;
  DroppingOnFailure([&] { MeasureMotionUnlocked(&source, flow); }, [&] { DropFrameImages(); });
  return source;
}

void MotionSequence::MeasureFlow(GreyRole frame, GreyRole against, ProgressReporter* progress,
                                 LookFlow flow) {
  const EffectEntry entry;
  const ProgressScope observed(progress);
  DroppingOnFailure([&] { MeasureFlowUnlocked(frame, against, flow); },
                    [&] { DropFrameImages(); });
}

// Reads the flag and not the pointer, because an image can exist without a usable flow: Replan
// makes the kAgainstPrevious field before anything is measured.
bool MotionSequence::HasField(FieldRole role) const { return field_measured_[IndexOf(role)]; }

const ZoImage& MotionSequence::Field(FieldRole role) const {
  if (!HasField(role)) throw std::logic_error("MotionSequence: no field measured in that role");
  return *fields_[IndexOf(role)];
}

void MotionSequence::Blur(const BlurSource& source, float amount, ZoImage& output,
                          FieldRole role, BlurLook look, ProgressReporter* progress) const {
  const EffectEntry entry;
  const ProgressScope observed(progress);
  // Field throws std::logic_error for an unmeasured role before the blur starts, so `output` is
  // not written in that case.
  BlurFromSource(plan_, source, Field(role), amount, output, look);
}

void MotionSequence::Blur(const ZoImage& input, float amount, ZoImage& output,
                          FieldRole role, BlurLook look, ProgressReporter* progress,
                          const NeighbourFrames& neighbours) const {
  const EffectEntry entry;
  const ProgressScope observed(progress);
  BlurFrame(plan_, input, Field(role), amount, output, look, neighbours);
}

void MotionSequence::EndFrame() {
  const EffectEntry entry;
  // With the greys gone, the flow kept in kAgainstNext no longer matches a serial, so the next
  // frame's reverse flow is measured anew.
  if (frees_between_frames_) DropFrameImages();
}

void MotionSequence::MeasurePair(const ZoImage& current, const ZoImage& previous) {
  // Held over both calls, which take the lock again themselves, so that another client's work
  // cannot come between them.
  const EffectEntry entry;
  MakeGreys(current, GreyRole::kPrevious, previous);
  MeasureFlow(GreyRole::kCurrent, GreyRole::kPrevious);
}

bool MotionSequence::BlurInStream(const ZoImage& frame, bool follows, float amount,
                                  ZoImage& output) {
  const EffectEntry entry;
  // Drops the neighbour before the new grey is made. The first frame of a stream then finds no
  // previous grey, returns false and becomes the previous of the second, which can be blurred.
  if (!follows) Forget();
  return DroppingOnFailure(
      [&] {
        // Made even when `amount` is 0, because the next frame may need this one as its previous.
        MakeGrey(GreyRole::kCurrent, frame);
        const bool blurs = HasGrey(GreyRole::kPrevious) && amount != 0.0f;
        if (blurs) {
          MeasureFlow(GreyRole::kCurrent, GreyRole::kPrevious);
          Blur(frame, amount, output);
        }
        // Must follow the blur: it empties the current role, which the measurement reads.
        Advance();
        return blurs;
      },
      [&] { DropFrameImages(); });
}
