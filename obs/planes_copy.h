// A frame's planes copied into memory of the filter's own: the worker reads
// and writes the copy, so that OBS may have its frame back at the deadline
// while the worker goes on, and the result goes into OBS's frame only when it
// is ready in time.
#pragma once

#include <cstdint>
#include <vector>

#include "obs/frame_planes.h"

class PlanesCopy {
 public:
  // Copies the rows of `source` (which PlanesFit) that its layout uses: planes()
  // then describes the copy (the same layout, size and matrix, rows packed).
  void CopyFrom(const FramePlanes& source);

  // Writes the copy's rows into `target`, which PlanesFit; false (and nothing
  // written) when it is not of the copy's layout and size.
  bool CopyInto(FramePlanes& target) const;

  FramePlanes& planes() { return planes_; }
  const FramePlanes& planes() const { return planes_; }

 private:
  std::vector<uint8_t> bytes_[3];
  FramePlanes planes_;
};
