// A test effect module: the real effect, with faults that a test switches on in
// the environment of the program that loads it:
//   TAVRIN_TEST_FAIL_ALLOCATION_AT_FRAME=n  in the render of frame n (current time
//       / time step) the effect's first allocation finds no memory;
//   TAVRIN_TEST_KEEP_CHECKOUT=1  every render checks the motion layer out once
//       more and never checks it in;
//   TAVRIN_TEST_HOLD_FROM_FRAME=n with TAVRIN_TEST_RELEASE_FILE=path  the render
//       of every frame from n on waits until the file `path` exists (ten
//       minutes at most, a test's time limit), so that a test meets the run
//       while it is under way.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "host/effect_main.h"
#include "image/memory.h"

extern "C" __attribute__((visibility("default"))) PF_Err FaultyModuleEntry(
    PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
    PF_LayerDef* output, void* extra) __asm__("main");

namespace {

bool FailsAllocationAt(const PF_InData& in_data) {
  const char* frame = std::getenv("TAVRIN_TEST_FAIL_ALLOCATION_AT_FRAME");
  if (frame == nullptr || in_data.time_step == 0) return false;
  return std::atoll(frame) == in_data.current_time / in_data.time_step;
}

bool KeepsACheckout() {
  const char* keep = std::getenv("TAVRIN_TEST_KEEP_CHECKOUT");
  return keep != nullptr && std::strcmp(keep, "1") == 0;
}

void WaitForRelease(const PF_InData& in_data) {
  const char* frame = std::getenv("TAVRIN_TEST_HOLD_FROM_FRAME");
  const char* release = std::getenv("TAVRIN_TEST_RELEASE_FILE");
  if (frame == nullptr || release == nullptr || in_data.time_step == 0) return;
  if (in_data.current_time / in_data.time_step < std::atoll(frame)) return;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (access(release, F_OK) != 0 && std::chrono::steady_clock::now() < give_up) usleep(1000);
}

}  // namespace

extern "C" PF_Err FaultyModuleEntry(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                    PF_ParamDef* params[], PF_LayerDef* output, void* extra) {
  if (cmd != PF_Cmd_RENDER || in_data == nullptr) {
    return EffectMain(cmd, in_data, out_data, params, output, extra);
  }
  WaitForRelease(*in_data);
  if (FailsAllocationAt(*in_data)) FailNthAllocationFromNow(1);
  const PF_Err result = EffectMain(cmd, in_data, out_data, params, output, extra);
  FailNthAllocationFromNow(0);
  if (KeepsACheckout()) {
    PF_ParamDef kept;
    std::memset(&kept, 0, sizeof kept);
    in_data->inter.checkout_param(in_data->effect_ref, 2, in_data->current_time,
                                  in_data->time_step, in_data->time_scale, &kept);
  }
  return result;
}
