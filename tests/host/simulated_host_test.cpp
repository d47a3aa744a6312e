// The simulated host itself, driven by a scripted stand-in for an effect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "harness/simulated_host.h"

namespace {

using Script = std::function<PF_Err(PF_Cmd, PF_InData*, PF_OutData*, PF_ParamDef**, PF_LayerDef*)>;
// Tests the simulated host by having it call an entry whose behaviour each test supplies as a
// lambda. The host calls ScriptedEntry, which forwards to g_script, and the script records or
// exercises what it was handed: in_data, callbacks, parameters and worlds. The script is global
// and its lambdas often capture a test's locals by reference, so it must not be called once those
// locals are gone; the fixture's TearDown and CheckOutTwice clear it. The last tests need no
// script and check the fixed-point conversion and HostFrame alone.
Script g_script;

// A plain C entry cannot carry state, hence the global script. Without a script each command
// succeeds, which is enough for tests that look only at what the host sends.
extern "C" PF_Err ScriptedEntry(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                PF_ParamDef* params[], PF_LayerDef* output, void*) {
  return g_script ? g_script(cmd, in_data, out_data, params, output) : PF_Err_NONE;
}

// Each pixel depends on its position and the seed, so shifted rows and swapped frames both show.
// With seed 10, pixel (2, 1) is {12, 1, 2, 10}. Values wrap at 256, and frames with different
// seeds differ in every pixel through the last byte.
HostFrame PatternFrame(int32_t width, int32_t height, uint8_t seed, int32_t rowbytes = 0) {
  HostFrame frame(width, height, rowbytes);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      frame.at(x, y) = PF_Pixel{static_cast<uint8_t>(seed + x), static_cast<uint8_t>(y),
                                static_cast<uint8_t>(x * y), seed};
    }
  }
  return frame;
}

// Compares four bytes per pixel, row by row, each side with its own row size. Padding is left out,
// so a layer and a frame with different rowbytes can still match.
bool LayerShowsFrame(const PF_LayerDef& layer, const HostFrame& frame) {
  if (layer.width != frame.width() || layer.height != frame.height()) return false;
  for (int32_t y = 0; y < frame.height(); ++y) {
    const auto* row = reinterpret_cast<const uint8_t*>(layer.data) +
                      static_cast<ptrdiff_t>(y) * layer.rowbytes;
    if (std::memcmp(row, &frame.at(0, y), static_cast<size_t>(frame.width()) * 4) != 0) {
      return false;
    }
  }
  return true;
}

struct TwoCheckouts {
  // Starts at -1, not at PF_Err_NONE, so a checkout the script never reached cannot pass for a
  // success.
  PF_Err first_result = -1;
  PF_Err second_result = -1;
  PF_ParamDef first{};
  PF_ParamDef second{};
};

// A render that checks parameter 2 out at two times, keeps copies of what it got
// and checks both back in.
TwoCheckouts CheckOutTwice(SimulatedHost& host, int32_t first_time, int32_t second_time) {
  TwoCheckouts got;
  g_script = [&](PF_Cmd, PF_InData* in, PF_OutData*, PF_ParamDef**, PF_LayerDef*) {
    // Check-in gets these locals, the same objects the checkout filled, while the caller gets
    // copies. Tests read pixels through the copies after check-in, so they rely on the host
    // keeping its buffers beyond it.
    PF_ParamDef first, second;
    got.first_result = in->inter.checkout_param(in->effect_ref, 2, first_time, in->time_step,
                                                in->time_scale, &first);
    got.second_result = in->inter.checkout_param(in->effect_ref, 2, second_time, in->time_step,
                                                 in->time_scale, &second);
    got.first = first;
    got.second = second;
    // A failed checkout must not be checked in: it left nothing outstanding, and the host would
    // count the call as a bad check-in.
    if (got.first_result == PF_Err_NONE) in->inter.checkin_param(in->effect_ref, &first);
    if (got.second_result == PF_Err_NONE) in->inter.checkin_param(in->effect_ref, &second);
    return PF_Err_NONE;
  };
  HostFrame input(4, 4), output(4, 4);
  host.Render(input, output);
  // The lambda refers to this call's locals, so it must go before the function returns.
  g_script = nullptr;
  return got;
}

class SimulatedHostTest : public ::testing::Test {
 protected:
  void TearDown() override { g_script = nullptr; }
  // Made anew for each test, so records, counters and injected failures start out empty.
  SimulatedHost host_{ScriptedEntry};
};

TEST_F(SimulatedHostTest, InDataCarriesTheSettingsAndTheInstance) {
  host_.settings() = HostSettings{};
  host_.settings().current_time = 200;
  host_.settings().time_step = 100;
  host_.settings().time_scale = 2997;
  host_.settings().quality = PF_Quality_LO;
  host_.settings().version_major = 11;
  host_.SetAmount(2.5);
  const int32_t second = host_.AddInstance();
  PF_InData seen{};
  PF_ParamDef amount{};
  g_script = [&](PF_Cmd, PF_InData* in, PF_OutData*, PF_ParamDef** params, PF_LayerDef*) {
    // Copied while the command runs, because the expectations are evaluated after it has returned.
    seen = *in;
    amount = *params[1];
    return PF_Err_NONE;
  };
  ASSERT_EQ(host_.Send(PF_Cmd_USER_CHANGED_PARAM, second), PF_Err_NONE);
  EXPECT_EQ(seen.current_time, 200);
  EXPECT_EQ(seen.time_step, 100);
  EXPECT_EQ(seen.time_scale, 2997u);
  EXPECT_EQ(seen.quality, PF_Quality_LO);
  EXPECT_EQ(seen.version.major, 11);
  // The amount is 16.16 fixed point: 2.5 * 65536 = 163840 = 0x28000.
  EXPECT_EQ(amount.u.fd.value, 0x28000);
  EXPECT_NE(seen.effect_ref, nullptr);
  EXPECT_NE(seen.utils, nullptr);
  EXPECT_EQ(host_.commands().back().instance, second);
}

TEST_F(SimulatedHostTest, SequenceDataLeftInOutDataIsWhatTheNextCommandSees) {
  PF_Handle made = nullptr;
  PF_Handle seen = nullptr;
  g_script = [&](PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef**, PF_LayerDef*) {
    if (cmd == PF_Cmd_SEQUENCE_SETUP) out->sequence_data = made = in->utils->host_new_handle(8);
    if (cmd == PF_Cmd_RENDER) seen = in->sequence_data;
    if (cmd == PF_Cmd_SEQUENCE_SETDOWN) {
      in->utils->host_dispose_handle(in->sequence_data);
      // The effect both disposes the handle and clears the field. Left in place, the disposed
      // handle would go to the next command as sequence data.
      out->sequence_data = nullptr;
    }
    return PF_Err_NONE;
  };
  const int32_t other = host_.AddInstance();
  ASSERT_EQ(host_.Send(PF_Cmd_SEQUENCE_SETUP), PF_Err_NONE);
  host_.Send(PF_Cmd_FRAME_SETUP);  // leaves out_data's sequence data as it came
  HostFrame input(2, 2), output(2, 2);
  host_.Render(input, output);
  EXPECT_NE(made, nullptr);
  EXPECT_EQ(seen, made);
  // The other instance was sent no command, so a handle showing up there would mean that instances
  // share their data.
  EXPECT_EQ(host_.sequence_data(other), nullptr);
  host_.Send(PF_Cmd_SEQUENCE_SETDOWN);
  EXPECT_EQ(host_.sequence_data(), nullptr);
  EXPECT_EQ(host_.outstanding_handles(), 0);
}

TEST_F(SimulatedHostTest, CheckoutsServeFramesByTimeInSeparateBuffers) {
  // Five pixels take 20 bytes, so 32 leaves 12 bytes of padding per row. The layer has to report
  // this row size, as checked below.
  const HostFrame at_0 = PatternFrame(5, 3, 10, 32);
  const HostFrame at_1 = PatternFrame(5, 3, 90);
  host_.motion_layer().SetFrame(0, at_0);
  host_.motion_layer().SetFrame(1, at_1);
  host_.settings().current_time = 1;

  // Asks for the times in the reverse of the order they were stored in, so serving frames by
  // position would fail.
  const TwoCheckouts got = CheckOutTwice(host_, 1, 0);
  ASSERT_EQ(got.first_result, PF_Err_NONE);
  ASSERT_EQ(got.second_result, PF_Err_NONE);
  EXPECT_TRUE(LayerShowsFrame(got.first.u.ld, at_1));
  EXPECT_TRUE(LayerShowsFrame(got.second.u.ld, at_0));
  EXPECT_EQ(got.second.u.ld.rowbytes, 32);
  // Both layers are out at the same time; in one buffer the second checkout would overwrite the
  // first.
  EXPECT_NE(got.first.u.ld.data, got.second.u.ld.data);
  EXPECT_EQ(host_.outstanding_checkouts(), 0);
  EXPECT_EQ(host_.bad_checkin_count(), 0);
  ASSERT_EQ(host_.checkouts().size(), 2u);
  EXPECT_EQ(host_.checkouts()[0].what_time, 1);
  EXPECT_EQ(host_.checkouts()[1].what_time, 0);
}

TEST_F(SimulatedHostTest, NoFrameGivesAnEmptyLayer) {
  struct Case {
    const char* what;
    std::function<void(MotionLayer&)> configure;
  };
  // Three ways to have no frame at the requested time 7. The second stores a frame at exactly that
  // time, so only SetNone can make the layer empty.
  const Case cases[] = {
      {"time without a frame", [](MotionLayer& layer) { layer.SetFrame(0, PatternFrame(2, 2, 1)); }},
      {"layer set to none",
       [](MotionLayer& layer) {
         layer.SetFrame(7, PatternFrame(2, 2, 1));
         layer.SetNone(true);
       }},
      {"source without a frame", [](MotionLayer& layer) {
         layer.SetSource([](int32_t) -> const HostFrame* { return nullptr; });
       }},
  };
  for (const Case& c : cases) {
    // A host per case, since a source or a none setting would carry over to the next one.
    SimulatedHost host(ScriptedEntry);
    c.configure(host.motion_layer());
    host.settings().current_time = 7;
    const TwoCheckouts got = CheckOutTwice(host, 7, 7);
    // A missing frame is a success with null data and zero size, not an error. It still counts as
    // a checkout and must be checked in.
    EXPECT_EQ(got.first_result, PF_Err_NONE) << c.what;
    EXPECT_EQ(got.first.u.ld.data, nullptr) << c.what;
    EXPECT_EQ(got.first.u.ld.width, 0) << c.what;
    EXPECT_EQ(got.first.u.ld.height, 0) << c.what;
    EXPECT_EQ(host.outstanding_checkouts(), 0) << c.what;
    EXPECT_EQ(host.bad_checkin_count(), 0) << c.what;
  }
}

TEST_F(SimulatedHostTest, SharedBufferGivesTheCurrentFrameInOneBufferToBothCheckouts) {
  const HostFrame at_10 = PatternFrame(4, 4, 30);
  const HostFrame at_20 = PatternFrame(4, 4, 60);
  host_.motion_layer().SetFrame(10, at_10);
  host_.motion_layer().SetFrame(20, at_20);
  host_.motion_layer().SetSharedBuffer(true);
  host_.settings().current_time = 20;
  host_.settings().version_major = 11;

  // The second checkout asks for time 10 but gets the frame at the current time, 20, in the buffer
  // the first one already has.
  const TwoCheckouts got = CheckOutTwice(host_, 20, 10);
  EXPECT_EQ(got.first.u.ld.data, got.second.u.ld.data);
  EXPECT_TRUE(LayerShowsFrame(got.second.u.ld, at_20));
  EXPECT_EQ(host_.outstanding_checkouts(), 0);
  EXPECT_EQ(host_.checkouts()[1].what_time, 10) << "the time asked is still recorded";

  // Now the current time is 10 and the second checkout asks for 20. The address stays the same
  // while the pixels become those of time 10, so the layers kept in `got` no longer show frame 20.
  host_.settings().current_time = 10;
  const TwoCheckouts next = CheckOutTwice(host_, 10, 20);
  EXPECT_EQ(next.first.u.ld.data, got.first.u.ld.data) << "the host keeps its one buffer";
  EXPECT_TRUE(LayerShowsFrame(next.second.u.ld, at_10));
}

TEST_F(SimulatedHostTest, InjectedCheckoutFailureIsReturnedOnTheNthCall) {
  host_.motion_layer().SetFrame(0, PatternFrame(2, 2, 5));
  // Both checkouts ask for the same valid time, so only the injected count can make the second one
  // fail.
  host_.FailNthCheckout(2, PF_Err_OUT_OF_MEMORY);
  const TwoCheckouts got = CheckOutTwice(host_, 0, 0);
  EXPECT_EQ(got.first_result, PF_Err_NONE);
  EXPECT_EQ(got.second_result, PF_Err_OUT_OF_MEMORY);
  // The failed call is recorded with its result, yet adds nothing to the outstanding checkouts.
  EXPECT_EQ(host_.checkouts()[1].result, PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(host_.outstanding_checkouts(), 0);
  // The failure fires once.
  const TwoCheckouts again = CheckOutTwice(host_, 0, 0);
  EXPECT_EQ(again.second_result, PF_Err_NONE);
}

TEST_F(SimulatedHostTest, UnmatchedCheckinIsCounted) {
  g_script = [](PF_Cmd, PF_InData* in, PF_OutData*, PF_ParamDef**, PF_LayerDef*) {
    PF_ParamDef never_checked_out{};
    return in->inter.checkin_param(in->effect_ref, &never_checked_out);
  };
  host_.Send(PF_Cmd_RENDER);
  EXPECT_EQ(host_.bad_checkin_count(), 1);
  // A bad check-in is only counted; it does not push the outstanding count below zero.
  EXPECT_EQ(host_.outstanding_checkouts(), 0);
}

TEST_F(SimulatedHostTest, HandlesAreCountedAndTheNthAllocationCanFail) {
  PF_Handle handles[3] = {};
  g_script = [&](PF_Cmd, PF_InData* in, PF_OutData*, PF_ParamDef**, PF_LayerDef*) {
    // Three allocations in a row with the second armed to fail: the third must work again.
    for (PF_Handle& handle : handles) handle = in->utils->host_new_handle(16);
    void* block = in->utils->host_lock_handle(handles[0]);
    EXPECT_EQ(block, *handles[0]);
    in->utils->host_dispose_handle(handles[0]);
    return PF_Err_NONE;
  };
  host_.FailNthNewHandle(2);
  host_.Send(PF_Cmd_SEQUENCE_SETUP);
  EXPECT_NE(handles[0], nullptr);
  EXPECT_EQ(handles[1], nullptr);
  EXPECT_NE(handles[2], nullptr);
  // The first handle was disposed in the script and the second was never made, which leaves the
  // third.
  EXPECT_EQ(host_.outstanding_handles(), 1);
  EXPECT_EQ(host_.handles().SizeOf(handles[2]), 16u);

  host_.handles().Dispose(handles[2]);
  // The second dispose of the same handle raises the bad count and leaves the outstanding count at
  // 0.
  host_.handles().Dispose(handles[2]);
  EXPECT_EQ(host_.outstanding_handles(), 0);
  EXPECT_EQ(host_.handles().bad_dispose_count(), 1);
}

TEST_F(SimulatedHostTest, UtilityCallbacksOutsideACommandFindNoHost) {
  // The utility callbacks take no host argument and rely on Current(), which is set only while a
  // command runs.
  EXPECT_EQ(SimulatedHost::Current(), nullptr);
  PF_UtilCallbacks* utils = nullptr;
  g_script = [&](PF_Cmd, PF_InData* in, PF_OutData*, PF_ParamDef**, PF_LayerDef*) {
    EXPECT_EQ(SimulatedHost::Current(), &host_);
    utils = in->utils;
    return PF_Err_NONE;
  };
  host_.Send(PF_Cmd_ABOUT);
  ASSERT_NE(utils, nullptr);
  // The table pointer outlives the command, but no host is current any more, so the call gives
  // null and no handle is counted.
  EXPECT_EQ(utils->host_new_handle(8), nullptr);
  EXPECT_EQ(host_.outstanding_handles(), 0);
}

TEST_F(SimulatedHostTest, AnsiSprintfIsBoundedToTheMessageBuffer) {
  const std::string long_text(400, 'x');
  int written = 0;
  g_script = [&](PF_Cmd, PF_InData* in, PF_OutData* out, PF_ParamDef**, PF_LayerDef*) {
    written = in->utils->ansi.sprintf(out->return_msg, "%s|%d", long_text.c_str(), 7);
    return PF_Err_NONE;
  };
  host_.Send(PF_Cmd_ABOUT);
  // As with snprintf, the result is the full length, 400 + 1 + 1 = 402, although only 255
  // characters and the terminator are stored.
  EXPECT_EQ(written, 402);
  EXPECT_EQ(std::string(host_.last_out_data().return_msg), long_text.substr(0, 255));
}

TEST_F(SimulatedHostTest, ProgressCallsAreRecordedInOrderAndObserved) {
  std::vector<int32_t> observed;
  // The observer refers to a local while host_ lives on in the fixture, so no command may follow
  // once the body ends.
  host_.SetProgressObserver([&](int32_t current, int32_t) { observed.push_back(current); });
  g_script = [](PF_Cmd, PF_InData* in, PF_OutData*, PF_ParamDef**, PF_LayerDef*) {
    for (int32_t value : {0, 250, 1000}) in->inter.progress(in->effect_ref, value, 1000);
    return PF_Err_NONE;
  };
  host_.Send(PF_Cmd_RENDER);
  ASSERT_EQ(host_.progress_calls().size(), 3u);
  EXPECT_EQ(host_.progress_calls()[1].current, 250);
  EXPECT_EQ(host_.progress_calls()[1].total, 1000);
  EXPECT_EQ(observed, (std::vector<int32_t>{0, 250, 1000}));
}

TEST_F(SimulatedHostTest, RenderHandsOverTheInputAndTheOutputWorlds) {
  // Six pixels take 24 bytes and the input's rows are 40 apart, so an effect that ignored rowbytes
  // would read padding as pixels.
  HostFrame input = PatternFrame(6, 2, 3, 40);
  HostFrame output(6, 2);
  g_script = [](PF_Cmd cmd, PF_InData*, PF_OutData*, PF_ParamDef** params, PF_LayerDef* out) {
    EXPECT_EQ(cmd, PF_Cmd_RENDER);
    const PF_LayerDef& in = params[0]->u.ld;
    for (int32_t y = 0; y < in.height; ++y) {
      // Each side steps by its own row size and only the pixel bytes are copied, so the two
      // layouts need not match.
      std::memcpy(reinterpret_cast<uint8_t*>(out->data) + y * out->rowbytes,
                  reinterpret_cast<const uint8_t*>(in.data) + y * in.rowbytes,
                  static_cast<size_t>(in.width) * 4);
    }
    return PF_Err_NONE;
  };
  ASSERT_EQ(host_.Render(input, output), PF_Err_NONE);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 6; ++x) {
      ASSERT_EQ(std::memcmp(&output.at(x, y), &input.at(x, y), 4), 0) << x << "," << y;
    }
  }
}

TEST_F(SimulatedHostTest, FullSequenceSendsTheUsualCommandsInOrder) {
  HostFrame input(2, 2), output(2, 2);
  // No script is set, so each command succeeds and the whole sequence goes out.
  ASSERT_EQ(host_.RunFullSequence(input, output), PF_Err_NONE);
  std::vector<PF_Cmd> sent;
  for (const CommandRecord& record : host_.commands()) sent.push_back(record.cmd);
  EXPECT_EQ(sent, (std::vector<PF_Cmd>{PF_Cmd_GLOBAL_SETUP, PF_Cmd_PARAMS_SETUP,
                                       PF_Cmd_SEQUENCE_SETUP, PF_Cmd_RENDER,
                                       PF_Cmd_SEQUENCE_SETDOWN, PF_Cmd_GLOBAL_SETDOWN}));

  // Drops the first run's six commands, so the count below covers the second run alone.
  host_.ClearRecords();
  g_script = [](PF_Cmd cmd, PF_InData*, PF_OutData*, PF_ParamDef**, PF_LayerDef*) {
    return cmd == PF_Cmd_SEQUENCE_SETUP ? PF_Err_INTERNAL_STRUCT_DAMAGED : PF_Err_NONE;
  };
  // When sequence set-up fails, render and sequence set-down are skipped but global set-down is
  // still sent: four commands in all. The set-up error is what comes back, though the set-down
  // after it succeeds.
  EXPECT_EQ(host_.RunFullSequence(input, output), PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_EQ(host_.commands().back().cmd, PF_Cmd_GLOBAL_SETDOWN);
  EXPECT_EQ(host_.commands().size(), 4u);
}

TEST(SimulatedHostAmount, ConvertsToFixedRoundingAndClamping) {
  struct Case {
    double value;
    PF_Fixed fixed;
  };
  // Scaled by 65536: 10 gives 0xA0000 and -0.25 gives -0x4000. The value 1.5 / 65536 scales to 1.5
  // and must round to 2, where truncation would give 1. Values out of range stop at the int32
  // limits, and NaN gives 0.
  const Case cases[] = {
      {1.0, 0x10000},        {10.0, 0xA0000},     {0.0, 0},
      {1.5 / 65536, 2},      {-0.25, -0x4000},    {1e12, INT32_MAX},
      {-1e12, INT32_MIN},    {std::nan(""), 0},   {std::numeric_limits<double>::infinity(), INT32_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(SimulatedHost::ToFixed(c.value), c.fixed) << c.value;
}

TEST(HostFrameTest, RejectsSizesThatCannotBeAFrame) {
  struct Case {
    int32_t width, height, rowbytes;
  };
  // Negative sizes, a row size of 15 where four pixels need 16, and a width whose 0x40000000 * 4
  // bytes do not fit in an int32 row size.
  for (const Case& c : {Case{-1, 4, 0}, Case{4, -1, 0}, Case{4, 4, 15}, Case{0x40000000, 1, 0}}) {
    EXPECT_THROW(HostFrame(c.width, c.height, c.rowbytes), std::invalid_argument)
        << c.width << "x" << c.height << " rowbytes " << c.rowbytes;
  }
}

TEST(HostFrameTest, LayerBorrowsTheBytesWithTheirRowbytes) {
  HostFrame frame(3, 2, 16);
  frame.at(2, 1) = PF_Pixel{1, 2, 3, 4};
  const PF_LayerDef layer = frame.AsLayer();
  EXPECT_EQ(layer.width, 3);
  EXPECT_EQ(layer.height, 2);
  EXPECT_EQ(layer.rowbytes, 16);
  // The layer points into the frame's own bytes, so the frame must outlive it.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(layer.data), frame.bytes());
  // Row 1 starts at byte 16, pixel 2 lies 8 bytes into it, and 3 more reach its fourth byte, which
  // was set to 4.
  EXPECT_EQ(frame.bytes()[16 + 8 + 3], 4);
  // A zero width is accepted, unlike a negative one, and gives a layer with null data.
  EXPECT_EQ(HostFrame(0, 5).AsLayer().data, nullptr);
}

}  // namespace
