/*
 * Turns OBS's output rate into a wait: 30000/1001 gives 33.37 ms a frame, hence about 20 ms.
 */
#include "obs/frame_budget.h"

std::chrono::steady_clock::duration BlurBudget(uint32_t fps_num, uint32_t fps_den) {
  const double interval =
      fps_num == 0 || fps_den == 0 ? 1.0 / 60.0 : static_cast<double>(fps_den) / fps_num;
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(interval * kBlurShareOfFrame));
}
