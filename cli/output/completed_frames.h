// The frames of a sequence that are complete under their final names. A run that
// fails midway leaves them in place; its error message says which they are.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "cli/output/sequence_pattern.h"

class CompletedFrames {
 public:
  explicit CompletedFrames(const SequencePattern& pattern) : pattern_(pattern) {}

  // Frame `number` is complete. Safe from any thread.
  void Add(int64_t number);
  // "out/0010.png to out/0015.png (6 files)"; "" when there are none. Up to three
  // runs of consecutive frames are named, then how many more there are.
  std::string Describe() const;

 private:
  SequencePattern pattern_;
  mutable std::mutex mutex_;
  std::map<int64_t, int64_t> runs_;  // first number -> last number, never touching
  int64_t count_ = 0;
};

// `message` with the complete files of the outputs appended (each description
// may be empty): "...; complete under their final names: out/0010.png to ...".
std::string WithCompletedFiles(const std::string& message, const std::string& descriptions);
