// Renders at several thread counts give the same bytes, the same flow floats and
// the same progress values as the one-thread render and as the single-threaded
// effect before the work was split (its checksums are in the table), on odd frame
// sizes, both qualities, current and older hosts and the shared-buffer mode. Every
// host callback arrives on the thread that called the effect.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "effect/motion_sequence.h"
#include "flow/flow_estimator.h"
#include "image/memory.h"
#include "tests/host/render_test_support.h"
#include "tests/support/process_threads.h"
#include "tests/support/same_frames.h"

namespace {

// kCurrent runs as host version 13 and the other two as 11; kOlderSharedBuffer also has the motion
// layer lend one buffer for its check-outs.
enum class HostKind { kCurrent, kOlder, kOlderSharedBuffer };

struct RenderCase {
  int width;
  int height;
  int32_t quality;
  HostKind host;
  // FNV-1a checksums of every output byte, every computed flow float and every
  // progress call of the shot, as the single-threaded effect made them.
  uint64_t output_checksum;
  // Covers only the renders that computed a field, in render order.
  uint64_t flow_checksum;
  uint64_t progress_checksum;
};

constexpr int32_t kStep = 100;
constexpr int kFrames = 4;  // times 0 to 3 steps

// What the host saw of one shot.
struct ShotRecord {
  std::vector<HostFrame> outputs;
  std::vector<std::vector<float>> flows;  // one per render that computed a field
  std::vector<std::pair<int32_t, int32_t>> progress;
  // Starts true and is only ever cleared, so one progress call from another thread marks the whole
  // shot.
  bool callbacks_on_calling_thread = true;
};

// Takes the running hash and returns it advanced, so several buffers chain into one checksum as if
// they were joined. The product wraps modulo 2^64, which unsigned arithmetic guarantees.
uint64_t Fnv1a(uint64_t hash, const void* data, size_t bytes) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
  return hash;
}

constexpr uint64_t kFnvBasis = 14695981039346656037ull;

// Hashes pixel by pixel through at(), so bytes that pad a row never enter the checksum.
uint64_t OutputChecksum(const ShotRecord& shot) {
  uint64_t hash = kFnvBasis;
  for (const HostFrame& frame : shot.outputs) {
    for (int y = 0; y < frame.height(); ++y) {
      for (int x = 0; x < frame.width(); ++x) {
        const PF_Pixel& p = frame.at(x, y);
        hash = Fnv1a(hash, &p, sizeof p);
      }
    }
  }
  return hash;
}

uint64_t ProgressChecksum(const ShotRecord& shot) {
  uint64_t hash = kFnvBasis;
  for (const auto& call : shot.progress) {
    const int32_t values[2] = {call.first, call.second};
    hash = Fnv1a(hash, values, sizeof values);
  }
  return hash;
}

// Hashes the bits of the floats, so even 0.0 turning into -0.0 changes the result.
uint64_t FlowChecksum(const ShotRecord& shot) {
  uint64_t hash = kFnvBasis;
  for (const std::vector<float>& flow : shot.flows)
    hash = Fnv1a(hash, flow.data(), flow.size() * sizeof(float));
  return hash;
}

// Copies the field row by row without any row padding, two floats per pixel: a field 4 wide and 3
// high gives 24 floats. The copy stays valid after later renders and the set-down.
std::vector<float> FlowFloats(const ZoImage& field) {
  std::vector<float> floats;
  for (int y = 0; y < field.height; ++y) {
    const float* row = reinterpret_cast<const float*>(field.PixelAddress(0, y));
    floats.insert(floats.end(), row, row + 2 * field.width);
  }
  return floats;
}

class ThreadedRenderTest : public RenderTest {
 protected:
  // The variable belongs to the whole process, so it is removed here to keep it from reaching
  // later tests.
  void TearDown() override {
    RenderTest::TearDown();
    unsetenv("TAVRIN_THREADS");
  }

  // Sets the effect up with `threads` threads (0: the default), renders the shot
  // and sets the effect down again.
  ShotRecord RenderShot(const RenderCase& c, int threads) {
    // This has to come before Setup(), because the effect starts its threads at global set-up.
    if (threads > 0) {
      setenv("TAVRIN_THREADS", std::to_string(threads).c_str(), 1);
    } else {
      unsetenv("TAVRIN_THREADS");
    }
    ShotRecord shot;
    // Drives the library's own entry, not the loaded module, because Cache() below reads the
    // effect's record directly.
    host_ = std::make_unique<SimulatedHost>(&EffectMain);
    host_->settings().time_step = kStep;
    host_->settings().time_scale = 2500;
    host_->settings().quality = c.quality;
    host_->settings().version_major = c.host == HostKind::kCurrent ? 13 : 11;
    host_->motion_layer().SetSharedBuffer(c.host == HostKind::kOlderSharedBuffer);
    host_->SetAmount(1.5);
    // Holds the frame that the source lends by pointer, so it must outlive every render of the
    // shot. Each call of the source overwrites it.
    HostFrame motion;
    host_->motion_layer().SetSource([&](int32_t time) -> const HostFrame* {
      if (time < 0) return nullptr;
      // The texture shifts by 3 and 1 pixels per step, as the input frames below do: time 200
      // gives 6 and 2, the same as frame 2.
      motion = TexturedFrame(c.width, c.height, 3.0 * time / kStep, 1.0 * time / kStep, 200);
      return &motion;
    });
    const std::thread::id calling_thread = std::this_thread::get_id();
    host_->SetProgressObserver([&](int32_t current, int32_t total) {
      shot.progress.emplace_back(current, total);
      if (std::this_thread::get_id() != calling_thread) shot.callbacks_on_calling_thread = false;
    });
    // The checks here are EXPECT, since ASSERT returns without a value and cannot be used in a
    // function that returns a ShotRecord.
    EXPECT_EQ(host_->Setup(), PF_Err_NONE);
    for (int frame = 0; frame < kFrames; ++frame) {
      const int32_t time = frame * kStep;
      HostFrame input = TexturedFrame(c.width, c.height, 3.0 * frame, 1.0 * frame, 200);
      HostFrame output(c.width, c.height);
      EXPECT_EQ(RenderAt(time, input, output), PF_Err_NONE);
      shot.outputs.push_back(output);
      // flow_time equals the render's time only when the cached field belongs to this render, so
      // an older field is not recorded twice. It is read now, before the next render or the
      // set-down can replace it.
      if (Cache().flow_time == time) shot.flows.push_back(FlowFloats(Cache().motion->Field(FieldRole::kAgainstPrevious)));
    }
    EXPECT_EQ(host_->Teardown(), PF_Err_NONE);
    EXPECT_EQ(host_->outstanding_checkouts(), 0);
    EXPECT_EQ(host_->outstanding_handles(), 0);
    return shot;
  }
};

const char* HostName(HostKind kind) {
  switch (kind) {
    case HostKind::kCurrent:
      return "current host";
    case HostKind::kOlder:
      return "older host";
    default:
      return "older host, shared buffer";
  }
}

// Both sizes are odd in width and height. Where the current host and the older host without a
// shared buffer share a size and quality, their progress checksums are equal although output and
// flow differ.
const RenderCase kCases[] = {
    {317, 173, PF_Quality_HI, HostKind::kCurrent, 13594316748813704964ull, 7786578998844453844ull,
     18380169048628709749ull},
    {317, 173, PF_Quality_LO, HostKind::kCurrent, 46647947410920946ull, 3772068599980100100ull,
     17048030008428456437ull},
    {317, 173, PF_Quality_HI, HostKind::kOlder, 2270462193475259375ull, 14990133510087999041ull,
     18380169048628709749ull},
    {317, 173, PF_Quality_LO, HostKind::kOlderSharedBuffer, 9871639650692209304ull,
     6675666488672172673ull, 9838215871519542361ull},
    {721, 487, PF_Quality_HI, HostKind::kCurrent, 16358702404765039690ull, 10531550340623089297ull,
     5892914880754868725ull},
    {721, 487, PF_Quality_LO, HostKind::kCurrent, 9616272274531059770ull, 12157661486957551666ull,
     17819988717494332269ull},
    {721, 487, PF_Quality_HI, HostKind::kOlderSharedBuffer, 9795525110711323147ull,
     8668758295231437696ull, 8253489249938433178ull},
    {721, 487, PF_Quality_LO, HostKind::kOlder, 4647389796608768154ull, 764630062494243486ull,
     17819988717494332269ull},
};

class ThreadCountTest : public ThreadedRenderTest,
                        public ::testing::WithParamInterface<RenderCase> {};

// The one-thread shot is checked against the table and the other shots against that shot. A
// failure in the table checks alone means the results changed for every thread count; a failure
// inside the loop means they depend on the number of threads.
TEST_P(ThreadCountTest, EveryThreadCountGivesTheOneThreadBytesFlowAndProgress) {
  const RenderCase& c = GetParam();
  SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
               (c.quality == PF_Quality_HI ? ", high, " : ", low, ") + HostName(c.host));
  const ShotRecord one = RenderShot(c, 1);
  EXPECT_TRUE(one.callbacks_on_calling_thread);
  EXPECT_FALSE(one.progress.empty());
  EXPECT_EQ(OutputChecksum(one), c.output_checksum);
  EXPECT_EQ(FlowChecksum(one), c.flow_checksum);
  EXPECT_EQ(ProgressChecksum(one), c.progress_checksum);
  for (int threads : {2, 3, 8, 15, 32}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const ShotRecord many = RenderShot(c, threads);
    EXPECT_TRUE(many.callbacks_on_calling_thread);
    EXPECT_EQ(many.progress, one.progress);
    // The counts are asserted first because the loops index both shots by the size of the first.
    ASSERT_EQ(many.outputs.size(), one.outputs.size());
    for (size_t i = 0; i < one.outputs.size(); ++i)
      EXPECT_TRUE(SameFrames(one.outputs[i], many.outputs[i])) << "frame " << i;
    ASSERT_EQ(many.flows.size(), one.flows.size());
    for (size_t i = 0; i < one.flows.size(); ++i) {
      ASSERT_EQ(many.flows[i].size(), one.flows[i].size());
      // Compares bits rather than values: 0.0 and -0.0 count as different, and equal NaN patterns
      // as the same.
      EXPECT_EQ(std::memcmp(many.flows[i].data(), one.flows[i].data(),
                            one.flows[i].size() * sizeof(float)),
                0)
          << "flow of render " << i;
    }
  }
}

// Test names may hold only letters, digits and underscores, so HostName() with its spaces and
// comma will not do here. The first case becomes 317x173HighCurrent. Size, quality and host
// together keep the names unique.
std::string CaseName(const ::testing::TestParamInfo<RenderCase>& info) {
  const RenderCase& c = info.param;
  const char* host = c.host == HostKind::kCurrent ? "Current"
                     : c.host == HostKind::kOlder ? "Older"
                                                  : "OlderSharedBuffer";
  return std::to_string(c.width) + "x" + std::to_string(c.height) +
         (c.quality == PF_Quality_HI ? "High" : "Low") + host;
}

INSTANTIATE_TEST_SUITE_P(OddSizes, ThreadCountTest, ::testing::ValuesIn(kCases), CaseName);

// The loaded module starts its threads at global set-up, as many as
// TAVRIN_THREADS asks for, and none for one; none is left after global set-down,
// nor after the module is unloaded without one.
TEST_F(ThreadedRenderTest, ThreadsLiveFromGlobalSetUpToSetDownOrUnload) {
  // The baseline is taken before any host exists, and later counts are measured against it.
  const int before = SettledProcessThreadCount();
  ASSERT_GT(before, 0);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    setenv("TAVRIN_THREADS", std::to_string(threads).c_str(), 1);
    StartHost();
    // The calling thread counts as one of those asked for, so 4 adds three threads and 1 adds
    // none.
    EXPECT_EQ(ProcessThreadCountReaching(before + threads - 1), before + threads - 1);
    HostFrame input = TexturedFrame(kWidth, kHeight, 2.0, 0.0);
    HostFrame output(kWidth, kHeight);
    ASSERT_EQ(RenderAt(kStep, input, output), PF_Err_NONE);
    // The count is the same after a render, so rendering leaves no further threads behind.
    EXPECT_EQ(ProcessThreadCountReaching(before + threads - 1), before + threads - 1);
    EXPECT_EQ(host_->Teardown(), PF_Err_NONE);
    EXPECT_EQ(ProcessThreadCountReaching(before), before);
    // The host goes first because it holds the module's entry, which is gone once the module is
    // unloaded.
    host_.reset();
    module_.reset();
  }
  {
    setenv("TAVRIN_THREADS", "4", 1);
    PluginModule module(TAVRIN_PLUGIN_PATH);
    ASSERT_TRUE(module.ok()) << module.error();
    // Declared after the module and so destroyed before it at the end of the block. No global
    // set-down is sent, which leaves the unload to end the three threads.
    SimulatedHost host(module.entry());
    ASSERT_EQ(host.Send(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
    EXPECT_EQ(ProcessThreadCountReaching(before + 3), before + 3);
  }
  EXPECT_EQ(ProcessThreadCountReaching(before), before);
}

// Memory running out at any allocation of a render, with the effect's threads
// running, shows the unblurred input and leaks nothing; the next render works.
TEST_F(ThreadedRenderTest, MemoryExhaustedAtEachAllocationWithThreads) {
  for (int threads : {1, 8}) {
    for (int32_t quality : {PF_Quality_HI, PF_Quality_LO}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, quality " + std::to_string(quality));
      setenv("TAVRIN_THREADS", std::to_string(threads).c_str(), 1);
      // The library's own entry is needed because the allocation failures are set through its test
      // hooks.
      StartHost(false);
      host_->settings().quality = quality;
      HostFrame input = TexturedFrame(kWidth, kHeight, 2.0, 0.0);
      HostFrame good(kWidth, kHeight);
      ASSERT_EQ(RenderAt(kStep, input, good), PF_Err_NONE);
      // Closes the sequence that Setup() opened, since the helper opens and closes one of its own
      // for each allocation it fails.
      ASSERT_EQ(host_->Send(PF_Cmd_SEQUENCE_SETDOWN), PF_Err_NONE);
      int n = 0;
      // An ASSERT inside the helper leaves only the helper; this wrapper ends the test as well.
      ASSERT_NO_FATAL_FAILURE(FailEachAllocationInTurn(input, good, n));
      // The last try is the one where no failure fires and n ends one past it, so n above 10 means
      // at least nine allocations were made to fail. This guards against a hook that never fires,
      // which would leave n at 2.
      EXPECT_GT(n, 10);
      // Opens a sequence again so that Teardown() has one to set down, as after an ordinary
      // Setup().
      ASSERT_EQ(host_->Send(PF_Cmd_SEQUENCE_SETUP), PF_Err_NONE);
      EXPECT_EQ(host_->Teardown(), PF_Err_NONE);
      EXPECT_EQ(host_->outstanding_handles(), 0);
      host_.reset();
    }
  }
}

}  // namespace
