// Every command but rendering, through the linked entry and the loaded module.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "harness/simulated_host.h"
#include "resources/effect_identity.h"
#include "tests/host/entry_points.h"

namespace {

// Sends the effect each command here through a simulated host and checks the error, the out data
// and the host's records of what the effect called. A CommandTest case runs once per EntryKind,
// each time on a new SimulatedHost that SetUp builds around that entry. Tests first Send, then
// read last_out_data() and the records, clearing the records where one test sends several times.
// The last test calls EffectMain directly, because CurrentHostContext() shows the state of the
// linked entry, not that of the loaded module.
class CommandTest : public ::testing::TestWithParam<EntryKind> {
 protected:
  void SetUp() override {
    PF_EntryFunction entry = EntryFor(GetParam());
    // A fatal failure in SetUp makes GoogleTest skip the test body, so host() is not reached while
    // host_ is still null.
    ASSERT_NE(entry, nullptr);
    host_ = std::make_unique<SimulatedHost>(entry);
  }

  SimulatedHost& host() { return *host_; }

 private:
  std::unique_ptr<SimulatedHost> host_;
};

INSTANTIATE_TEST_SUITE_P(BothEntries, CommandTest,
                         ::testing::Values(EntryKind::kLinked, EntryKind::kModule), EntryName);

TEST_P(CommandTest, AboutGivesNameVersionCarriageReturnAndOneLineDescription) {
  ASSERT_EQ(host().Send(PF_Cmd_ABOUT), PF_Err_NONE);
  const std::string text = host().last_out_data().return_msg;
  const std::string head = "Tavrin Motion Blur, v1.3\r";
  // Must stay an ASSERT: with a message shorter than head, the substr(head.size()) below would
  // throw out_of_range.
  ASSERT_EQ(text.substr(0, head.size()), head) << text;
  const std::string description = text.substr(head.size());
  EXPECT_EQ(description, kEffectDescription);
  EXPECT_FALSE(description.empty());
  EXPECT_EQ(description.find_first_of("\r\n"), std::string::npos);
}

TEST_P(CommandTest, GlobalSetupSetsVersionAndAddsFlagsToTheHostsBits) {
  // The values cover no bits, bits apart from the effect's own, the same bits and the sign bit.
  // 0x4000 must become 0x4012, while 0x12 must stay 0x12, so the flags have to be ORed in: a plain
  // sum would give 0x24.
  for (int32_t host_bits : {0, 0x1, 0x12, 0x4000, static_cast<int32_t>(0x80000000u)}) {
    host().settings().initial_out_flags = host_bits;
    ASSERT_EQ(host().Send(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
    EXPECT_EQ(host().last_out_data().my_version, 0x00098000u);
    EXPECT_EQ(host().last_out_data().out_flags, host_bits | 0x12) << "host bits " << host_bits;
  }
}

TEST_P(CommandTest, ParamsSetupRegistersTheSliderAndTheLayerInOrder) {
  ASSERT_EQ(host().Send(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
  // One more than the two parameters added, since the input layer counts as parameter 0.
  EXPECT_EQ(host().last_out_data().num_params, 3);
  const auto& added = host().added_params();
  ASSERT_EQ(added.size(), 2u);

  EXPECT_EQ(added[0].index, -1);
  const PF_ParamDef& slider = added[0].def;
  EXPECT_EQ(slider.param_type, PF_Param_FIX_SLIDER);
  EXPECT_STREQ(slider.name, "Amount of Blur");
  EXPECT_EQ(slider.flags, PF_ParamFlag_SUPERVISE);
  EXPECT_EQ(slider.ui_flags, 0);
  EXPECT_EQ(slider.ui_width, 0);
  EXPECT_EQ(slider.ui_height, 0);
  EXPECT_EQ(slider.change_flags, 0);
  const PF_FixedSliderDef& fd = slider.u.fd;
  // Fixed values are 16.16, so 0x10000 is 1.0 and 0xA0000 is 10.0: the slider starts at 1 and runs
  // from 0 to 10.
  EXPECT_EQ(fd.value, 0x10000);
  EXPECT_EQ(fd.dephault, 0x10000);
  EXPECT_EQ(fd.valid_min, 0);
  EXPECT_EQ(fd.slider_min, 0);
  EXPECT_EQ(fd.valid_max, 0xA0000);
  EXPECT_EQ(fd.slider_max, 0xA0000);
  EXPECT_EQ(fd.precision, 2);
  EXPECT_EQ(fd.display_flags, 0);
  const char no_text[32] = {};
  // Compares all 32 bytes, so stray bytes behind a leading terminator fail too.
  EXPECT_EQ(std::memcmp(fd.value_str, no_text, sizeof no_text), 0);
  EXPECT_EQ(std::memcmp(fd.value_desc, no_text, sizeof no_text), 0);

  EXPECT_EQ(added[1].index, -1);
  const PF_ParamDef& layer = added[1].def;
  EXPECT_EQ(layer.param_type, PF_Param_LAYER);
  EXPECT_STREQ(layer.name, "Get Motion From Layer");
  EXPECT_EQ(layer.flags, 0);
  EXPECT_EQ(layer.ui_flags, 0);
  EXPECT_EQ(layer.change_flags, 0);
  EXPECT_EQ(layer.u.ld.dephault, PF_LayerDefault_MYSELF);
  EXPECT_EQ(layer.u.ld.data, nullptr);
  EXPECT_EQ(layer.u.ld.width, 0);
  EXPECT_EQ(layer.u.ld.height, 0);
  EXPECT_EQ(layer.u.ld.rowbytes, 0);
}

TEST_P(CommandTest, FailedAddParamIsReturnedAndLeavesNumParamsUnset) {
  struct Case {
    int64_t failing_call;
    PF_Err error;
    size_t registered_before_failure;
  };
  // Failing call 1 leaves nothing registered; failing call 2 leaves the slider. In both cases
  // num_params stays 0, and the host's code comes back unchanged, even a bare number such as 517.
  for (const Case& c : {Case{1, PF_Err_OUT_OF_MEMORY, 0}, Case{2, 517, 1}}) {
    SimulatedHost& h = host();
    h.ClearRecords();
    h.FailNthAddParam(c.failing_call, c.error);
    EXPECT_EQ(h.Send(PF_Cmd_PARAMS_SETUP), c.error) << "failing call " << c.failing_call;
    EXPECT_EQ(h.last_out_data().num_params, 0);
    EXPECT_EQ(h.added_params().size(), c.registered_before_failure);
  }
}

// Commands that do nothing: no output, no callbacks, the cache as it was.
TEST_P(CommandTest, InertSelectorsChangeNothing) {
  ASSERT_EQ(host().Send(PF_Cmd_SEQUENCE_SETUP), PF_Err_NONE);
  PF_Handle handle = host().sequence_data();
  ASSERT_NE(handle, nullptr);
  unsigned char cache_before[64];
  const size_t cache_size = static_cast<size_t>(host().handles().SizeOf(handle));
  // Guards the copy below, which would overrun the 64-byte buffer if the cache grew past it.
  ASSERT_LE(cache_size, sizeof cache_before);
  std::memcpy(cache_before, *handle, cache_size);
  // A nonzero start value shows both a command that clears the flags and one that adds its own.
  host().settings().initial_out_flags = 0x4000;

  for (PF_Cmd cmd : std::initializer_list<PF_Cmd>{PF_Cmd_UNUSED_0, PF_Cmd_GLOBAL_SETDOWN,
                     PF_Cmd_DO_DIALOG, PF_Cmd_FRAME_SETUP,
                     PF_Cmd_FRAME_SETDOWN, 14, 1000, -1, INT32_MIN}) {
    host().ClearRecords();
    EXPECT_EQ(host().Send(cmd), PF_Err_NONE) << "selector " << cmd;
    const PF_OutData& out = host().last_out_data();
    EXPECT_EQ(out.my_version, 0u) << "selector " << cmd;
    EXPECT_EQ(out.out_flags, 0x4000) << "selector " << cmd;
    EXPECT_EQ(out.num_params, 0) << "selector " << cmd;
    EXPECT_EQ(out.return_msg[0], '\0') << "selector " << cmd;
    // The handle and its bytes are checked apart: a command could keep the handle but alter the
    // record, or swap in a new handle.
    EXPECT_EQ(host().sequence_data(), handle) << "selector " << cmd;
    EXPECT_EQ(std::memcmp(cache_before, *handle, cache_size), 0) << "selector " << cmd;
    EXPECT_TRUE(host().added_params().empty());
    EXPECT_TRUE(host().checkouts().empty());
    EXPECT_TRUE(host().progress_calls().empty());
  }
  // The one handle left is that of SEQUENCE_SETUP, so the commands in the loop neither leaked nor
  // freed any.
  EXPECT_EQ(host().outstanding_handles(), 1);
  ASSERT_EQ(host().Send(PF_Cmd_SEQUENCE_SETDOWN), PF_Err_NONE);
  EXPECT_EQ(host().outstanding_handles(), 0);
}

// The current host context is written first, by every command, even one that
// does nothing else (so the inert commands need no callbacks at all).
TEST(CurrentHostContext, EveryCommandRecordsItsInData) {
  for (PF_Cmd cmd : std::initializer_list<PF_Cmd>{PF_Cmd_UNUSED_0, PF_Cmd_GLOBAL_SETDOWN,
                                                  PF_Cmd_FRAME_SETUP, 14, 1000, -1}) {
    PF_InData in_data{};
    PF_OutData out_data{};
    EXPECT_EQ(EffectMain(cmd, &in_data, &out_data, nullptr, nullptr, nullptr), PF_Err_NONE);
    EXPECT_EQ(CurrentHostContext(), &in_data) << "selector " << cmd;
  }
}

}  // namespace
