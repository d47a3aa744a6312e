/*
 * Encodes rendered frames into numbered image files, in the caller's thread or on a pool of
 * workers. Take or TakeMedia converts a frame into a free slot, and EncodeTaken must follow to
 * write it, at once or through the queue. A slot passes from the caller to one worker and back,
 * with the mutex guarding the handover, the busy count and the first failure. Worker errors
 * surface in the caller at its next take or at Finish.
 */
#include "cli/media/sequence_writer.h"

#include <unistd.h>

#include <algorithm>

#include "cli/base/cli_error.h"
#include "cli/media/deep_pixels.h"
#include "cli/output/atomic_output.h"
#include "hostkit/shown_name.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

void CheckWritableBeside(const std::string& path) {
  AtomicOutputFile probe(path);
  close(probe.Create());
  probe.Discard();
}

// ANDs the first byte of each pixel, its alpha, along a row: the result stays 255 only if all were
// 255, so 255, 254, 255 gives 254. The scan stops after the first row that fails.
bool IsFullyOpaque(const HostFrame& frame) {
  for (int32_t y = 0; y < frame.height(); ++y) {
    const uint8_t* row = frame.bytes() + static_cast<size_t>(y) * frame.rowbytes();
    uint8_t all = 255;
    for (int32_t x = 0; x < frame.width(); ++x) all &= row[static_cast<size_t>(x) * kHostPixelBytes];
    if (all != 255) return false;
  }
  return true;
}

ImageSequenceWriter::ImageSequenceWriter(const std::string& pattern_text, int width, int height,
                                         int64_t probe_number, int frames_in_flight,
                                         PngCompression png_compression, bool deep)
    : codec_(nullptr), png_compression_(png_compression), deep_(deep), width_(width),
      height_(height) {
  const std::optional<SequencePattern> pattern = ParseSequencePattern(pattern_text);
  if (!pattern) throw CliError(ShownName(pattern_text) + ": not a frame-number pattern", kExitUsage);
  pattern_ = *pattern;
  completed_ = std::make_unique<CompletedFrames>(pattern_);
  codec_ = ImageCodecFor(pattern_text);
  if (deep_ && !ImageCodecKeepsDepth(codec_)) {
    throw CliError("internal error: " + ShownName(pattern_text) + " holds 8 bits a sample");
  }
  CheckWritableBeside(FrameFileName(pattern_, probe_number));
  const int in_flight = std::max(frames_in_flight, 1);
  // Sized once, before any worker starts: the queue and taken_slot_ hold pointers into this
  // vector, which a later resize could invalidate.
  slots_.resize(static_cast<size_t>(in_flight));
  // One thread writes in the caller's thread, starting none.
  if (in_flight > 1) {
    for (int i = 0; i < in_flight; ++i) workers_.emplace_back([this] { WorkerLoop(); });
  }
}

ImageSequenceWriter::~ImageSequenceWriter() {
  {
    // Set under the mutex so that a worker between testing its condition and sleeping cannot miss
    // the wake-up. Workers empty the queue before they return, so queued frames are still handled.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

ImageEncoder& ImageSequenceWriter::EncoderFor(Slot& slot, bool keep_alpha, bool deep) {
  if (!slot.encoder || slot.encoder_keeps_alpha != keep_alpha || slot.encoder_deep != deep) {
    // Frees the old encoder before the new one is built, so a slot never holds two.
    slot.encoder.reset();
    slot.encoder = std::make_unique<ImageEncoder>(codec_, width_, height_, keep_alpha,
                                                  png_compression_, deep);
    slot.encoder_keeps_alpha = keep_alpha;
    slot.encoder_deep = deep;
  }
  return *slot.encoder;
}

ImageSequenceWriter::Slot& ImageSequenceWriter::FreeSlot() {
  RethrowWorkerFailure();
  if (taken_slot_ != nullptr) {
    // Needs no lock: a taken slot is not in the queue, so no worker touches it.
    taken_slot_->state = Slot::kFree;  // taken again before it was encoded
    taken_slot_ = nullptr;
  }
  Slot* slot = nullptr;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      const auto free = std::find_if(slots_.begin(), slots_.end(),
                                     [](const Slot& s) { return s.state == Slot::kFree; });
      if (free != slots_.end()) {
        slot = &*free;
        break;
      }
      if (worker_failure_) break;
      changed_.wait(lock);
    }
  }
  // Throws whenever the loop ended without a slot, because a recorded failure is never cleared;
  // the null pointer is not dereferenced.
  RethrowWorkerFailure();
  return *slot;  // the caller's alone until it is queued
}

void ImageSequenceWriter::MarkTaken(Slot& slot, int64_t frame_number) {
  slot.number = frame_number;
  slot.state = Slot::kTaken;
  taken_slot_ = &slot;
}

void ImageSequenceWriter::Take(const HostFrame& frame, int64_t frame_number) {
  Slot& slot = FreeSlot();
  // Only PNG is known to store both ways; other formats get one encoder.
  const bool keep_alpha = codec_->id != AV_CODEC_ID_PNG || !IsFullyOpaque(frame);
  // The slot is marked taken only after the conversion, so a throw here leaves it free.
  EncoderFor(slot, keep_alpha, false).Convert(frame.bytes(), frame.rowbytes(), AV_PIX_FMT_ARGB);
  MarkTaken(slot, frame_number);
}

void ImageSequenceWriter::TakeMedia(const MediaFrame& frame, int64_t frame_number) {
  if (!deep_ || !frame.deep()) {
    Take(frame, frame_number);
    return;
  }
  Slot& slot = FreeSlot();
  EncoderFor(slot, !IsDeepFullyOpaque(frame), true).ConvertDeep(frame);
  MarkTaken(slot, frame_number);
}

void ImageSequenceWriter::EncodeTaken() {
  if (taken_slot_ == nullptr) throw CliError("internal error: no frame taken to encode");
  Slot& slot = *taken_slot_;
  taken_slot_ = nullptr;
  if (workers_.empty()) {
    // Freed before encoding so that a throw does not leave the slot occupied; without workers
    // nothing else can claim it meanwhile.
    slot.state = Slot::kFree;
    EncodeAndWrite(slot);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    slot.state = Slot::kQueued;
    queue_.push_back(&slot);
    // Counted under the same lock as the push, so WaitUntilIdle cannot see zero while a frame is
    // queued.
    ++busy_;
  }
  changed_.notify_all();
}

void ImageSequenceWriter::EncodeAndWrite(Slot& slot) {
  const EncodedImage image = slot.encoder->EncodeConverted();
  WriteFileAtomically(FrameFileName(pattern_, slot.number), image.data, image.size);
  // Recorded only once the file is written, so a frame that fails is not listed as completed.
  completed_->Add(slot.number);
}

void ImageSequenceWriter::WorkerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left
    Slot& slot = *queue_.front();
    queue_.erase(queue_.begin());
    // Skipped frames still free their slot and lower the count. If the first of three queued
    // frames fails with one worker active, busy_ still goes 3, 2, 1, 0 and waiters wake.
    const bool skip = worker_failure_ != nullptr;  // a frame failed: write no more
    lock.unlock();
    std::exception_ptr failure;
    if (!skip) {
      try {
        EncodeAndWrite(slot);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    lock.lock();
    if (failure && !worker_failure_) worker_failure_ = failure;
    slot.state = Slot::kFree;
    --busy_;
    // Idle workers and a caller waiting for a slot or for idleness share this condition, so waking
    // just one thread could pick the wrong one.
    changed_.notify_all();
  }
}

void ImageSequenceWriter::WaitUntilIdle() const {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return busy_ == 0; });
}

void ImageSequenceWriter::RethrowWorkerFailure() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (worker_failure_) std::rethrow_exception(worker_failure_);
}

// Waits before checking, since a frame still in flight may yet fail.
void ImageSequenceWriter::Finish() {
  WaitUntilIdle();
  RethrowWorkerFailure();
}

// Does not rethrow a worker's failure, so the list can still be had after one.
std::string ImageSequenceWriter::CompletedFiles() const {
  WaitUntilIdle();
  return completed_->Describe();
}
