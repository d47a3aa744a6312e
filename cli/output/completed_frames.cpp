/*
 * Keeps finished frame numbers as merged runs in a map, so frames reported in any order still read
 * as a few ranges. Add grows or joins runs and Describe puts them into words, both under one
 * mutex. WithCompletedFiles then appends such texts to an error message.
 */
#include "cli/output/completed_frames.h"

#include <iterator>

void CompletedFrames::Add(int64_t number) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto next = runs_.upper_bound(number);
  if (next != runs_.begin()) {
    const auto before = std::prev(next);
    if (number <= before->second) return;  // already counted
  }
  ++count_;
  int64_t first = number;
  int64_t last = number;
  // With runs 3-5 and 7-9, adding 6 absorbs both neighbours and leaves 3-9. Erasing the earlier
  // run keeps `next` valid, since a map's erase invalidates only iterators to the erased element.
  if (next != runs_.begin() && std::prev(next)->second == number - 1) {
    const auto before = std::prev(next);
    first = before->first;
    runs_.erase(before);
  }
  if (next != runs_.end() && next->first == number + 1) {
    last = next->second;
    runs_.erase(next);
  }
  runs_[first] = last;
}

std::string CompletedFrames::Describe() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (runs_.empty()) return std::string();
  constexpr int kNamedRuns = 3;
  std::string text;
  int named = 0;
  for (const auto& [first, last] : runs_) {
    if (named == kNamedRuns) {
      const size_t more = runs_.size() - kNamedRuns;
      text += ", and " + std::to_string(more) + (more == 1 ? " more run" : " more runs") +
              " of frames";
      break;
    }
    if (named > 0) text += ", ";
    text += FrameFileName(pattern_, first);
    if (last != first) text += " to " + FrameFileName(pattern_, last);
    ++named;
  }
  return text + " (" + std::to_string(count_) + (count_ == 1 ? " file)" : " files)");
}

std::string WithCompletedFiles(const std::string& message, const std::string& descriptions) {
  if (descriptions.empty()) return message;
  return message + "; complete under their final names: " + descriptions;
}
