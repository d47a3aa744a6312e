// The lean host: motion frames are lent in place (the effect
// sees the caller's bytes, never a copy), an older host's single buffer gives
// both check-outs one address, and check-outs left over are checked in.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "hostkit/render_host.h"

namespace {

// What the test entry saw in its last render.
struct Seen {
  std::vector<const void*> checked_out;
  PF_Err refused_index_result = PF_Err_NONE;
  bool check_in = true;
};
Seen g_seen;

// Checks out the motion layer at the current and the previous time, as the
// effect does, and checks both in unless told not to.
PF_Err TestEntry(PF_Cmd cmd, PF_InData* in_data, PF_OutData*, PF_ParamDef*[], PF_LayerDef*,
                 void*) {
  if (cmd != PF_Cmd_RENDER) return PF_Err_NONE;
  g_seen.checked_out.clear();
  PF_ParamDef params[2];
  const int32_t times[2] = {in_data->current_time, in_data->current_time - in_data->time_step};
  for (int i = 0; i < 2; ++i) {
    in_data->inter.checkout_param(in_data->effect_ref, 2, times[i], in_data->time_step,
                                  in_data->time_scale, &params[i]);
    g_seen.checked_out.push_back(params[i].u.ld.data);
  }
  PF_ParamDef other;
  g_seen.refused_index_result = in_data->inter.checkout_param(
      in_data->effect_ref, 1, in_data->current_time, in_data->time_step, in_data->time_scale,
      &other);
  if (g_seen.check_in) {
    for (PF_ParamDef& param : params) in_data->inter.checkin_param(in_data->effect_ref, &param);
  }
  return PF_Err_NONE;
}

TEST(RenderHostTest, MotionFramesAreLentInPlace) {
  std::map<int32_t, HostFrame> frames;
  for (int32_t time : {0, 10, 20}) frames.emplace(time, HostFrame(8, 4, 64));
  struct Case {
    const char* name;
    bool shared_buffer;
    int32_t time;
    std::vector<int32_t> expected_times;  // -1: no frame
  };
  const Case cases[] = {
      {"two frames", false, 20, {20, 10}},
      {"before the first frame", false, 0, {0, -1}},
      {"an older host's single buffer", true, 20, {20, 20}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    RenderHostSettings settings;
    settings.time_step = 10;
    settings.shared_buffer = test.shared_buffer;
    RenderHost host(TestEntry, settings);
    host.SetMotionFrames([&frames](int32_t time) -> const HostFrame* {
      const auto found = frames.find(time);
      return found == frames.end() ? nullptr : &found->second;
    });
    HostFrame input(8, 4);
    HostFrame output(8, 4);
    g_seen = Seen{};
    ASSERT_EQ(host.Render(test.time, input, output), PF_Err_NONE);
    ASSERT_EQ(g_seen.checked_out.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      const int32_t time = test.expected_times[i];
      const void* expected = time < 0 ? nullptr : frames.at(time).bytes();
      EXPECT_EQ(g_seen.checked_out[i], expected) << "check-out " << i;
    }
    EXPECT_EQ(g_seen.refused_index_result, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(host.outstanding_checkouts(), 0);
    EXPECT_EQ(host.CheckInLeftovers(), 0);
  }
}

TEST(RenderHostTest, CheckOutsLeftByTheEffectAreCheckedIn) {
  HostFrame frame(8, 4);
  RenderHost host(TestEntry, RenderHostSettings{});
  host.SetMotionFrames([&frame](int32_t) -> const HostFrame* { return &frame; });
  HostFrame input(8, 4);
  HostFrame output(8, 4);
  g_seen = Seen{};
  g_seen.check_in = false;
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(host.Render(5, input, output), PF_Err_NONE);
    EXPECT_EQ(host.outstanding_checkouts(), 2);
    EXPECT_EQ(host.CheckInLeftovers(), 2);
    EXPECT_EQ(host.outstanding_checkouts(), 0);
  }
}

}  // namespace
