// Writes rendered frames as numbered image files in the format the extension
// names (PNG, TIFF, OpenEXR, ...): each frame under a temporary name first, renamed
// when complete. A PNG frame is stored as RGBA when any pixel is not fully
// opaque, else as RGB, so every byte of the rendered frame survives either way.
//
// With more than one frame in flight, frames are encoded and written on worker
// threads, several at once (each with its own encoder and picture; the caller
// chooses how many, so memory does not grow with the shot). Every frame is
// encoded on its own, so the files are the same bytes at any count; they may only
// be completed out of order.
#pragma once

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/media/frame_writer.h"
#include "cli/media/image_encoder.h"
#include "cli/output/completed_frames.h"
#include "cli/output/sequence_pattern.h"

class ImageSequenceWriter : public FrameWriter {
 public:
  // Checks that the directory takes files (status 1 otherwise) and that the
  // extension is an image type (status 2). `probe_number` names the probe file.
  // `frames_in_flight` above 1 encodes up to that many frames at once, each on a
  // worker thread of its own. PNG files are compressed as `png_compression` says.
  // `deep` (for an extension whose codec ImageCodecKeepsDepth) writes the deep
  // companion of the frames that carry one at the codec's depth, stored with
  // alpha when any pixel is not fully opaque.
  ImageSequenceWriter(const std::string& pattern_text, int width, int height,
                      int64_t probe_number, int frames_in_flight = 1,
                      PngCompression png_compression = PngCompression::kDefault,
                      bool deep = false);
  // Waits for the frames in flight.
  ~ImageSequenceWriter() override;

  // Throw CliError, also for a frame of an earlier call that failed on a worker.
  void Take(const HostFrame& frame, int64_t frame_number) override;
  void TakeMedia(const MediaFrame& frame, int64_t frame_number) override;
  void EncodeTaken() override;
  // Waits until every frame is written.
  void Finish() override;
  // Waits for the frames in flight, so the list is final.
  std::string CompletedFiles() const override;

 private:
  // One frame's encoder and picture (PNG's for RGB or RGBA, made again when the
  // frames change between the two); a slot is free, holds a frame taken, or is
  // being encoded.
  struct Slot {
    std::unique_ptr<ImageEncoder> encoder;
    bool encoder_keeps_alpha = false;
    bool encoder_deep = false;
    int64_t number = 0;
    enum State { kFree, kTaken, kQueued } state = kFree;
  };

  ImageEncoder& EncoderFor(Slot& slot, bool keep_alpha, bool deep);
  // A free slot for the next frame (waits for one); throws a worker's failure.
  Slot& FreeSlot();
  void MarkTaken(Slot& slot, int64_t frame_number);
  void EncodeAndWrite(Slot& slot);
  void WorkerLoop();
  void WaitUntilIdle() const;
  void RethrowWorkerFailure();

  SequencePattern pattern_;
  const AVCodec* codec_;
  PngCompression png_compression_;
  bool deep_;
  int width_;
  int height_;
  std::unique_ptr<CompletedFrames> completed_;
  std::vector<Slot> slots_;
  Slot* taken_slot_ = nullptr;  // holds the frame taken last

  // Shared with the workers.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Slot*> queue_;  // taken frames waiting for a worker, oldest first
  int busy_ = 0;              // frames queued or being encoded
  bool stopping_ = false;
  std::exception_ptr worker_failure_;
  std::vector<std::thread> workers_;
};

// Fails with CliError (status 1) when no file can be created beside `path`.
void CheckWritableBeside(const std::string& path);

// True when every pixel of the frame has alpha 255.
bool IsFullyOpaque(const HostFrame& frame);
