// The effect keeps process-wide state (the host context, the progress hooks, the
// scratch pool), so main runs one command at a time under one lock. Several hosts
// on several threads, each with two instances, rendering at once through the
// loaded module get exactly the bytes and the progress of a render alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/host/render_test_support.h"

namespace {

// Renders several differently configured shots one after another as references, then renders them
// all again on parallel threads and compares the records shot by shot. RenderShot builds a host of
// its own and runs it from setup to teardown, so threads share only the loaded module and the
// read-only settings. Worker threads merely record outputs, progress and errors; the main thread
// does the comparing after joining them.
struct ShotSettings {
  int width;
  int height;
  int32_t quality;
  int16_t version;
  bool shared_buffer;
  double amount;
};

// What one host saw: every output of both instances, in render order, and every
// progress call.
struct ShotRecord {
  std::vector<HostFrame> outputs;
  std::vector<ProgressRecord> progress;
  PF_Err first_error = PF_Err_NONE;
};

constexpr int kFrames = 6;
constexpr int32_t kStep = 10;

// Depends on nothing but the settings and the time, so each run gets identical frames. One step of
// 10 moves the texture 3 pixels right and 1 up.
HostFrame FrameAt(const ShotSettings& s, int32_t time) {
  return TexturedFrame(s.width, s.height, 0.3 * time, -0.1 * time,
                       static_cast<uint8_t>(s.shared_buffer ? 255 : 200));
}

// Two instances of one host, their frames interleaved.
ShotRecord RenderShot(const PluginModule& module, const ShotSettings& s) {
  ShotRecord record;
  // Keeps the first error and ignores later ones, so a follow-up failure cannot hide the cause.
  // Errors are stored, not asserted, because this runs on worker threads.
  auto note = [&record](PF_Err err) {
    if (record.first_error == PF_Err_NONE) record.first_error = err;
  };
  SimulatedHost host(module.entry());
  host.settings().quality = s.quality;
  host.settings().version_major = s.version;
  host.settings().time_step = kStep;
  host.SetAmount(s.amount);
  // Lives outside the callback because the callback returns a pointer to it; each call overwrites
  // the frame before.
  HostFrame motion;
  host.motion_layer().SetSource([&](int32_t time) -> const HostFrame* {
    motion = FrameAt(s, time);
    return &motion;
  });
  host.motion_layer().SetSharedBuffer(s.shared_buffer);
  const int32_t second = host.AddInstance();
  note(host.Setup(0));
  note(host.Setup(second));
  for (int frame = 0; frame < kFrames; ++frame) {
    // Alternating at the same time makes each instance depend on its own sequence data surviving
    // the other's render. Outputs are stored in that order, so outputs[5] is frame 2 of the second
    // instance.
    for (int32_t instance : {0, second}) {
      host.settings().current_time = frame * kStep;
      HostFrame input = FrameAt(s, frame * kStep);
      HostFrame output(s.width, s.height);
      note(host.Render(input, output, instance));
      record.outputs.push_back(std::move(output));
    }
  }
  note(host.Teardown(second));
  note(host.Teardown(0));
  record.progress = host.progress_calls();
  return record;
}

void ExpectSameShot(const ShotRecord& alone, const ShotRecord& together) {
  EXPECT_EQ(together.first_error, PF_Err_NONE);
  // Fatal, since the loop below indexes both records by the same number.
  ASSERT_EQ(together.outputs.size(), alone.outputs.size());
  for (size_t i = 0; i < alone.outputs.size(); ++i) {
    const HostFrame& a = alone.outputs[i];
    const HostFrame& b = together.outputs[i];
    // Ends both loops at the first difference, so a wrong render gives one message instead of
    // thousands.
    bool reported = false;
    for (int y = 0; y < a.height() && !reported; ++y)
      for (int x = 0; x < a.width() && !reported; ++x)
        if (std::memcmp(&a.at(x, y), &b.at(x, y), sizeof(PF_Pixel)) != 0) {
          ADD_FAILURE() << "render " << i << ": first differing pixel " << x << ", " << y;
          reported = true;
        }
  }
  ASSERT_EQ(together.progress.size(), alone.progress.size());
  for (size_t i = 0; i < alone.progress.size(); ++i) {
    EXPECT_EQ(together.progress[i].current, alone.progress[i].current) << "progress call " << i;
    EXPECT_EQ(together.progress[i].total, alone.progress[i].total) << "progress call " << i;
  }
}

TEST(ConcurrentRender, ThreadsRenderingAtOnceGetTheirSingleThreadedBytes) {
  PluginModule module(TAVRIN_PLUGIN_PATH);
  ASSERT_TRUE(module.ok()) << module.error();
  // Sizes, qualities, host versions and amounts are mixed so that state leaking between hosts
  // would show in the bytes. The shared-buffer shots use versions below 12.
  const std::vector<ShotSettings> shots = {
      {160, 120, PF_Quality_HI, 13, false, 1.0}, {200, 144, PF_Quality_LO, 13, false, 2.5},
      {128, 96, PF_Quality_HI, 11, false, 1.5},  {144, 112, PF_Quality_LO, 10, true, 1.0},
      {240, 80, PF_Quality_HI, 13, false, 0.5},  {112, 192, PF_Quality_HI, 11, true, 3.0},
  };
  std::vector<ShotRecord> alone;
  for (const ShotSettings& s : shots) alone.push_back(RenderShot(module, s));
  // A failed reference would make the comparisons meaningless, so the test stops here.
  for (const ShotRecord& record : alone) ASSERT_EQ(record.first_error, PF_Err_NONE);

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Sized before any thread starts: each thread writes only its own element and the vector never
    // reallocates, so no lock is needed.
    std::vector<ShotRecord> together(shots.size());
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while threads run; the rest is
    // captured by reference and outlives them thanks to the join.
    for (size_t i = 0; i < shots.size(); ++i)
      threads.emplace_back([&, i] { together[i] = RenderShot(module, shots[i]); });
    for (std::thread& thread : threads) thread.join();
    for (size_t i = 0; i < shots.size(); ++i) {
      SCOPED_TRACE(i);
      ExpectSameShot(alone[i], together[i]);
    }
  }
}

}  // namespace
