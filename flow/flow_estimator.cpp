// Construction and destruction of the flow estimator's per-level pyramids.
#include "flow/flow_estimator.h"

#include <algorithm>
#include <cstring>

#include "image/memory.h"

namespace {

constexpr int kMinLevelSide = 30;

// Channel counts of the seven per-level images, in field order.
constexpr int kTensorChannels = 3;
constexpr int kMismatchChannels = 2;
constexpr int kPreviousChannels = 1;
constexpr int kCurrentChannels = 1;
constexpr int kFlowChannels = 2;
// The grad_x images double as scratch while the grey pyramids are band-passed, so they need the
// same single channel as those.
constexpr int kGradXChannels = 1;
constexpr int kGradYChannels = 1;

// Zeroed entries let ReleaseLevels walk an array whose images were only partly created.
ZoImage** AllocateLevelArray(int level_count) {
  const size_t bytes = sizeof(ZoImage*) * static_cast<size_t>(level_count);
  ZoImage** levels = static_cast<ZoImage**>(AllocateOrThrow(bytes));
  std::memset(levels, 0, bytes);
  return levels;
}

void DeleteLevel(ZoImage** levels, int index) {
  if (levels != nullptr) {
    delete levels[index];
    levels[index] = nullptr;
  }
}

// Takes the pointer by reference so that the estimator's own field becomes null, not a copy of it.
void FreeLevelArray(ZoImage**& levels) {
  FreeMemory(levels);
  levels = nullptr;
}

ZoImage* NewLevelImage(int width, int height, int channels) {
  return new ZoImage(width, height, channels, ZoFloat, 0);
}

// Deletes every level's seven images (field order, null entries skipped), then
// frees the seven arrays (null arrays skipped). Safe on a half-built estimator.
void ReleaseLevels(ZoFlowEstimator& estimator) {
  // Pointers to members let one list drive both passes below. The images must go first, because
  // their addresses are read from the arrays.
  ZoImage** ZoFlowEstimator::* const fields[] = {
      &ZoFlowEstimator::tensor_levels,  &ZoFlowEstimator::mismatch_levels,
      &ZoFlowEstimator::previous_levels, &ZoFlowEstimator::current_levels,
      &ZoFlowEstimator::flow_levels,    &ZoFlowEstimator::grad_x_levels,
      &ZoFlowEstimator::grad_y_levels};
  for (int level = 0; level < estimator.level_count; ++level) {
    for (auto field : fields) DeleteLevel(estimator.*field, level);
  }
  for (auto field : fields) FreeLevelArray(estimator.*field);
}

}  // namespace

// For 640 x 480 the halvings 320 x 240, 160 x 120, 80 x 60 and 40 x 30 pass and 20 x 15 stops the
// loop, giving 5 levels. The base always counts, so a side below 60 means a single level.
int ZoFlowEstimator::LevelCountFor(int width, int height) {
  int count = 1;
  int w = std::max(width, 0);
  int h = std::max(height, 0);
  for (;;) {
    w /= 2;
    h /= 2;
    if (w < kMinLevelSide || h < kMinLevelSide) break;
    ++count;
  }
  return count;
}

// A width or height below 0 is treated as 0: the estimator then has one empty
// level and ComputeFlow accepts only empty inputs.
ZoFlowEstimator::ZoFlowEstimator(int width_in, int height_in)
    : width(std::max(width_in, 0)),
      height(std::max(height_in, 0)),
      tensor_levels(nullptr),
      mismatch_levels(nullptr),
      previous_levels(nullptr),
      current_levels(nullptr),
      flow_levels(nullptr),
      grad_x_levels(nullptr),
      grad_y_levels(nullptr),
      level_count(LevelCountFor(width, height)) {
  // This list and channel_counts are paired by index, so a change of order in one must be made in
  // the other.
  ZoImage*** const arrays[] = {&tensor_levels,  &mismatch_levels, &previous_levels,
                               &current_levels, &flow_levels,     &grad_x_levels,
                               &grad_y_levels};
  const int channel_counts[] = {kTensorChannels,  kMismatchChannels, kPreviousChannels,
                                kCurrentChannels, kFlowChannels,     kGradXChannels,
                                kGradYChannels};
  // A constructor that throws never reaches its destructor, so the catch block has to release what
  // exists. That works at any point because the initialiser list has already nulled the arrays and
  // set level_count.
  try {
    for (ZoImage*** array : arrays) *array = AllocateLevelArray(level_count);
    int w = width;
    int h = height;
    for (int level = 0; level < level_count; ++level) {
      for (int field = 0; field < 7; ++field) {
        (*arrays[field])[level] = NewLevelImage(w, h, channel_counts[field]);
      }
      // Rounds down exactly as LevelCountFor and ReduceByTwoFrom do, for example 75 to 37, so a
      // reduction fills every pixel of the next level.
      w /= 2;
      h /= 2;
    }
  } catch (ZoErr error) {
    ReleaseLevels(*this);
    throw error;
  }
}

ZoFlowEstimator::~ZoFlowEstimator() { ReleaseLevels(*this); }

void* ZoFlowEstimator::operator new(size_t bytes) { return AllocateOrThrow(bytes); }

// Also runs when the constructor throws inside a new expression, returning the object's storage
// after ReleaseLevels has freed the levels.
void ZoFlowEstimator::operator delete(void* memory) { FreeMemory(memory); }
