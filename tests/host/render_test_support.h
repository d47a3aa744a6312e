// Shared fixture for the host render's tests: textured moving frames and a
// simulated host set up with the effect, either through the loaded module or the
// library's own entry (whose test hooks reach into the effect).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "harness/simulated_host.h"
#include "host/effect_main.h"
#include "host/sequence_cache.h"
#include "image/memory.h"
#include "tests/support/moving_frames.h"

inline int FlowProgressCalls(const SimulatedHost& host) {
  int count = 0;
  for (const ProgressRecord& call : host.progress_calls())
    if (call.current < 500) {
      ++count;
    }
  return count;
}

class RenderTest : public ::testing::Test {
 public:
  static constexpr int kWidth = 128;
  static constexpr int kHeight = 96;
  static constexpr int32_t kStep = 100;

 protected:

  // Uses the loaded module unless the test needs the library's hooks.
  void StartHost(bool through_module = true) {
    if (through_module) {
      module_ = std::make_unique<PluginModule>(TAVRIN_PLUGIN_PATH);
      ASSERT_TRUE(module_->ok()) << module_->error();
      host_ = std::make_unique<SimulatedHost>(module_->entry());
    } else {
      host_ = std::make_unique<SimulatedHost>(&EffectMain);
    }
    host_->settings().time_step = kStep;
    host_->settings().time_scale = 2500;
    // The motion layer moves two pixels to the right per frame.
    host_->motion_layer().SetSource([this](int32_t time) -> const HostFrame* {
      if (time < 0) return nullptr;
      scratch_ = TexturedFrame(kWidth, kHeight, 2.0 * time / kStep, 0.0);
      return &scratch_;
    });
    ASSERT_EQ(host_->Setup(), PF_Err_NONE);
  }

  void TearDown() override {
    if (host_ && host_->sequence_data() != nullptr) {
      EXPECT_EQ(host_->Teardown(), PF_Err_NONE);
    }
    if (host_) {
      EXPECT_EQ(host_->outstanding_checkouts(), 0);
      EXPECT_EQ(host_->outstanding_handles(), 0);
    }
  }

  PF_Err RenderAt(int32_t time, HostFrame& input, HostFrame& output) {
    host_->settings().current_time = time;
    return host_->Render(input, output);
  }

  // Renders `input` at kStep in a sequence of its own while the n-th allocation
  // fails, for n = 1, 2, ... until no failure fires: a failed render shows the
  // input, and the next render of that sequence gives `good`. Each sequence is set
  // down after; `tries` ends one past the last n tried.
  void FailEachAllocationInTurn(HostFrame& input, const HostFrame& good, int& tries) {
    bool failure_fired = true;
    tries = 1;
    for (; failure_fired; ++tries) {
      SCOPED_TRACE(tries);
      ASSERT_EQ(host_->Send(PF_Cmd_SEQUENCE_SETUP), PF_Err_NONE);
      HostFrame output(kWidth, kHeight);
      FailNthAllocationFromNow(tries);
      ASSERT_EQ(RenderAt(kStep, input, output), PF_Err_NONE);
      FailNthAllocationFromNow(0);
      failure_fired = output != good;
      if (failure_fired) {
        EXPECT_EQ(output, input);
      }
      HostFrame after(kWidth, kHeight);
      ASSERT_EQ(RenderAt(kStep, input, after), PF_Err_NONE);
      EXPECT_EQ(after, good);
      ASSERT_EQ(host_->Send(PF_Cmd_SEQUENCE_SETDOWN), PF_Err_NONE);
      ASSERT_LT(tries, 1000);
    }
  }

  // The cache record, readable when the host drives the library's own entry.
  SequenceCache& Cache() { return *static_cast<SequenceCache*>(*host_->sequence_data()); }

  std::unique_ptr<PluginModule> module_;
  std::unique_ptr<SimulatedHost> host_;
  HostFrame scratch_;
};
