// Fuzzes the effect through the simulated host: an input is a scenario (which
// entry, shared-buffer host or not, what the motion layer holds) and a sequence
// of steps (commands, renders of worlds of any size and row stride, settings,
// instances, failures of a handle, a check-out, a parameter or an allocation).
// After every render:
//   - no byte outside the output's pixels changed (guard bytes, row padding; all
//     of an output the effect cannot use), and no byte of the input changed;
//   - every check-out was checked in, and the result is 0 unless a failure was
//     injected;
//   - the output equals the same render on a fresh instance of a fresh host (or,
//     after an injected failure, the unblurred input).
// At the end every instance is set down and no handle is left.
//
// The loaded module is the default entry. Memory running out can only be
// simulated inside the library linked into this program (the module keeps its
// copy of the test hook hidden), so scenarios with allocation failures drive the
// linked entry.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "hostkit/plugin_module.h"
#include "harness/simulated_host.h"
#include "host/effect_main.h"
#include "image/memory.h"
#include "tests/fuzz/guarded_world.h"

#ifndef TAVRIN_PLUGIN_PATH
#error "TAVRIN_PLUGIN_PATH must name the built effect module"
#endif

namespace {

constexpr int kMaxSteps = 24;
constexpr int kMaxInstances = 3;

[[noreturn]] void Fail(const char* what, long detail = 0) {
  std::fprintf(stderr, "effect_fuzzer: %s (%ld)\n", what, detail);
  std::abort();
}

#define FUZZ_CHECK(condition, detail) \
  do {                                \
    if (!(condition)) Fail(#condition, static_cast<long>(detail)); \
  } while (0)

const PluginModule& LoadedModule() {
  static const PluginModule module(TAVRIN_PLUGIN_PATH);
  if (!module.ok()) {
    std::fprintf(stderr, "effect_fuzzer: %s\n", module.error().c_str());
    std::abort();
  }
  return module;
}

// ---- The scenario: fixed for one input ----

enum class LayerKind : uint8_t { kSame, kNone, kSmaller, kLarger, kShorter, kPadded, kEmpty };

struct Scenario {
  bool linked_entry = false;
  bool shared_buffer = false;
  LayerKind layer = LayerKind::kSame;
  int32_t size_delta = 1;       // smaller or larger layer: pixels fewer or more
  int32_t shorter_limit = 0;    // shorter layer: frames only at 0 <= time < limit
  uint8_t seed = 0;
};

Scenario ReadScenario(FuzzedDataProvider& in) {
  Scenario scenario;
  const uint8_t flags = in.ConsumeIntegral<uint8_t>();
  scenario.linked_entry = (flags & 1) != 0;
  scenario.shared_buffer = (flags & 2) != 0;
  scenario.layer = static_cast<LayerKind>(in.ConsumeIntegralInRange<uint8_t>(0, 6));
  scenario.size_delta = in.ConsumeIntegralInRange<int32_t>(1, 40);
  scenario.shorter_limit = in.ConsumeIntegralInRange<int32_t>(0, 8);
  scenario.seed = in.ConsumeIntegral<uint8_t>();
  return scenario;
}

// A moving pattern with varying alpha: the byte of channel c at (x, y) at `time`.
uint8_t TextureByte(int32_t x, int32_t y, int32_t c, int64_t time, uint8_t seed) {
  const int64_t shift = time % 5;
  const uint32_t u = static_cast<uint32_t>(x + shift * (c + 1));
  const uint32_t v = static_cast<uint32_t>(y + shift);
  const uint32_t value = (u * 29u) ^ (v * 53u) ^ (u * v * 7u) ^ (seed * 31u + c * 97u);
  return static_cast<uint8_t>(value >> (c & 3));
}

// What the motion layer serves: frames made on demand for the size of the render
// at hand, as the scenario says.
class LayerFrames {
 public:
  explicit LayerFrames(const Scenario& scenario) : scenario_(scenario) {}

  void SetRenderSize(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
  }

  void Attach(MotionLayer& layer) {
    layer.SetNone(scenario_.layer == LayerKind::kNone);
    layer.SetSharedBuffer(scenario_.shared_buffer);
    layer.SetSource([this](int32_t time) { return FrameAt(time); });
  }

 private:
  const HostFrame* FrameAt(int32_t time) {
    int32_t width = width_;
    int32_t height = height_;
    int32_t rowbytes = 0;
    switch (scenario_.layer) {
      case LayerKind::kSmaller:
        width = width > scenario_.size_delta ? width - scenario_.size_delta : 1;
        height = height > 1 ? height - 1 : 1;
        break;
      case LayerKind::kLarger:
        width += scenario_.size_delta;
        height += 1;
        break;
      case LayerKind::kShorter:
        if (time < 0 || time >= scenario_.shorter_limit) return nullptr;
        break;
      case LayerKind::kPadded:
        rowbytes = width * 4 + scenario_.size_delta;
        break;
      case LayerKind::kEmpty:
        frame_ = HostFrame();
        return &frame_;
      default:
        break;
    }
    if (width < 1 || height < 1) return nullptr;
    frame_ = HostFrame(width, height, rowbytes);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        PF_Pixel& p = frame_.at(x, y);
        p.alpha = TextureByte(x, y, 0, time, scenario_.seed);
        p.red = TextureByte(x, y, 1, time, scenario_.seed);
        p.green = TextureByte(x, y, 2, time, scenario_.seed);
        p.blue = TextureByte(x, y, 3, time, scenario_.seed);
      }
    return &frame_;
  }

  const Scenario& scenario_;
  int32_t width_ = 1;
  int32_t height_ = 1;
  HostFrame frame_;
};

// ---- One render as the host asks for it ----

struct WorldShape {
  int32_t width = 1;
  int32_t height = 1;
  int32_t rowbytes = 4;
  bool with_data = true;
};

struct RenderAsk {
  WorldShape input;
  WorldShape output;
};

int32_t ReadRowbytes(FuzzedDataProvider& in, int32_t width) {
  const int32_t packed = width * 4;
  switch (in.ConsumeIntegralInRange<uint8_t>(0, 5)) {
    case 0:
      return packed + in.ConsumeIntegralInRange<int32_t>(1, 64);  // padded rows
    case 1:
      return packed - in.ConsumeIntegralInRange<int32_t>(1, packed);  // overlapping rows
    case 2:
      return 0;
    default:
      return packed;
  }
}

// Small frames, and long thin ones; the output is usually the input's size.
RenderAsk ReadRenderAsk(FuzzedDataProvider& in) {
  RenderAsk ask;
  int32_t width = 1;
  int32_t height = 1;
  switch (in.ConsumeIntegralInRange<uint8_t>(0, 3)) {
    case 0:
      width = in.ConsumeIntegralInRange<int32_t>(1, 300);
      height = in.ConsumeIntegralInRange<int32_t>(1, 3);
      break;
    case 1:
      width = in.ConsumeIntegralInRange<int32_t>(1, 3);
      height = in.ConsumeIntegralInRange<int32_t>(1, 300);
      break;
    default:
      width = in.ConsumeIntegralInRange<int32_t>(1, 24);
      height = in.ConsumeIntegralInRange<int32_t>(1, 24);
      break;
  }
  ask.input.width = width;
  ask.input.height = height;
  ask.output = ask.input;
  const uint8_t variation = in.ConsumeIntegral<uint8_t>();
  if ((variation & 0x7) == 0) ask.output.width = in.ConsumeIntegralInRange<int32_t>(1, 24);
  if ((variation & 0x38) == 0) ask.output.height = in.ConsumeIntegralInRange<int32_t>(1, 24);
  ask.input.rowbytes = ReadRowbytes(in, ask.input.width);
  ask.output.rowbytes = ReadRowbytes(in, ask.output.width);
  ask.input.with_data = (variation & 0xC0) != 0xC0;
  ask.output.with_data = (variation & 0xC0) != 0x80;
  return ask;
}

GuardedWorld MakeInput(const WorldShape& shape, int64_t time, uint8_t seed) {
  return GuardedWorld(shape.width, shape.height, shape.rowbytes, shape.with_data,
                      [&](int32_t x, int32_t y, int32_t c) {
                        return TextureByte(y, x, c, time + 3, static_cast<uint8_t>(seed + 1));
                      });
}

GuardedWorld MakeOutput(const WorldShape& shape) {
  return GuardedWorld(shape.width, shape.height, shape.rowbytes, shape.with_data,
                      [](int32_t x, int32_t y, int32_t c) {
                        return static_cast<uint8_t>(0x5A ^ (x + 3 * y + 7 * c));
                      });
}

// The output that shows the unblurred input: transparent black with the input
// copied into the part both frames cover (all black when the input is unusable).
std::vector<uint8_t> UnblurredOutput(const GuardedWorld& input, const GuardedWorld& output) {
  std::vector<uint8_t> pixels(static_cast<size_t>(output.width()) * output.height() * 4, 0);
  if (!input.Usable()) return pixels;
  const int32_t width = std::min(input.width(), output.width());
  const int32_t height = std::min(input.height(), output.height());
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      for (int32_t c = 0; c < 4; ++c)
        pixels[(static_cast<size_t>(y) * output.width() + x) * 4 + c] = input.initial_byte(x, y, c);
  return pixels;
}

// ---- Failures injected into the next command ----

enum class FailureKind : uint8_t { kNone, kHandle, kCheckout, kAddParam, kAllocation };

struct Failure {
  FailureKind kind = FailureKind::kNone;
  int64_t nth = 0;
  PF_Err error = PF_Err_NONE;
};

Failure ReadFailure(FuzzedDataProvider& in, const Scenario& scenario) {
  Failure failure;
  const uint8_t choice = in.ConsumeIntegral<uint8_t>();
  if (choice < 192) return failure;
  failure.kind = static_cast<FailureKind>(1 + (choice & 3));
  if (failure.kind == FailureKind::kAllocation && !scenario.linked_entry)
    failure.kind = FailureKind::kCheckout;
  failure.nth = in.ConsumeIntegralInRange<int64_t>(1, 40);
  const PF_Err errors[] = {PF_Err_OUT_OF_MEMORY, PF_Err_INTERNAL_STRUCT_DAMAGED, 7, -1};
  failure.error = errors[(choice >> 2) & 3];
  return failure;
}

// Counters that show whether an armed failure fired.
struct CallCounts {
  int64_t new_handles;
  size_t checkouts;
  long long allocations;
};

CallCounts CountsOf(const SimulatedHost& host) {
  return CallCounts{host.handles().new_call_count(), host.checkouts().size(),
                    AllocationCallCount()};
}

void Arm(SimulatedHost& host, const Failure& failure) {
  switch (failure.kind) {
    case FailureKind::kHandle:
      host.FailNthNewHandle(failure.nth);
      break;
    case FailureKind::kCheckout:
      host.FailNthCheckout(failure.nth, failure.error);
      break;
    case FailureKind::kAddParam:
      host.FailNthAddParam(failure.nth, failure.error);
      break;
    case FailureKind::kAllocation:
      FailNthAllocationFromNow(static_cast<int>(failure.nth));
      break;
    case FailureKind::kNone:
      break;
  }
}

void Disarm(SimulatedHost& host) {
  host.FailNthNewHandle(0);
  host.FailNthCheckout(0, PF_Err_NONE);
  host.FailNthAddParam(0, PF_Err_NONE);
  FailNthAllocationFromNow(0);
}

bool Fired(const Failure& failure, const CallCounts& before, const CallCounts& after,
           PF_Err result) {
  switch (failure.kind) {
    case FailureKind::kHandle:
      return after.new_handles - before.new_handles >= failure.nth;
    case FailureKind::kCheckout:
      return static_cast<int64_t>(after.checkouts - before.checkouts) >= failure.nth;
    case FailureKind::kAddParam:
      return result != PF_Err_NONE;
    case FailureKind::kAllocation:
      return after.allocations - before.allocations >= failure.nth;
    case FailureKind::kNone:
      return false;
  }
  return false;
}

// What a command returns: 0, or after a failure that fired, a failed
// check-out's or add_param's error, 512 for a handle the host refused, and still 0
// for memory that ran out inside a render.
PF_Err ExpectedResult(const Failure& failure, bool fired) {
  if (!fired) return PF_Err_NONE;
  switch (failure.kind) {
    case FailureKind::kCheckout:
    case FailureKind::kAddParam:
      return failure.error;
    case FailureKind::kHandle:
      return PF_Err_INTERNAL_STRUCT_DAMAGED;
    default:
      return PF_Err_NONE;
  }
}

// ---- What the fuzzer knows of an instance's stored state ----

struct Statistics {
  long renders = 0;
  long blurred = 0;   // progress reached 1000
  long compared = 0;
};

Statistics g_statistics;
// TAVRIN_FUZZ_TRACE=1 in the environment prints every command and render.
bool g_trace = false;

int64_t TimeBefore(int32_t time, int32_t step) {
  const int64_t before = static_cast<int64_t>(time) - step;
  if (before < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (before > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return before;
}

// ---- The fuzzing session of one input ----

class Session {
 public:
  explicit Session(const Scenario& scenario)
      : scenario_(scenario),
        entry_(scenario.linked_entry ? &EffectMain : LoadedModule().entry()),
        layer_(scenario),
        host_(std::make_unique<SimulatedHost>(entry_)) {
    layer_.Attach(host_->motion_layer());
  }

  void Run(FuzzedDataProvider& in) {
    for (int step = 0; step < kMaxSteps && in.remaining_bytes() > 0; ++step) Step(in);
    Finish();
  }

 private:
  void Step(FuzzedDataProvider& in) {
    const uint8_t op = in.ConsumeIntegralInRange<uint8_t>(0, 11);
    switch (op) {
      case 0:
      case 1:
      case 2:
        RenderStep(in);
        return;
      case 3:
        SettingsStep(in);
        return;
      case 4:
        if (host_->instance_count() < kMaxInstances) host_->AddInstance();
        instance_ = in.ConsumeIntegralInRange<int32_t>(0, host_->instance_count() - 1);
        return;
      default:
        CommandStep(in, op);
        return;
    }
  }

  void SettingsStep(FuzzedDataProvider& in) {
    HostSettings& settings = host_->settings();
    switch (in.ConsumeIntegralInRange<uint8_t>(0, 5)) {
      case 0:
        settings.current_time = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-2, 12)
                                                 : in.ConsumeIntegral<int32_t>();
        break;
      case 1:
        settings.time_step = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-2, 5)
                                              : in.ConsumeIntegral<int32_t>();
        settings.time_scale = in.ConsumeIntegral<uint32_t>();
        break;
      case 2:
        settings.quality = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(0, 1)
                                            : in.ConsumeIntegral<int32_t>();
        break;
      case 3:
        settings.version_major = in.ConsumeBool() ? in.ConsumeIntegralInRange<int16_t>(10, 13)
                                                  : in.ConsumeIntegral<int16_t>();
        settings.version_minor = in.ConsumeIntegral<int16_t>();
        break;
      case 4: {
        // 0, 1, 10, negative, huge, and float NaN bit patterns read as 16.16.
        const PF_Fixed special[] = {0,          0x10000,    10 * 0x10000, -0x10000,
                                    INT32_MIN,  INT32_MAX,  0x7FC00000,   static_cast<PF_Fixed>(0xFFC00000),
                                    0x7F800001, 1,          -1,           0x8000};
        host_->SetAmountFixed(special[in.ConsumeIntegralInRange<size_t>(0, 11)]);
        break;
      }
      default:
        host_->SetAmountFixed(in.ConsumeIntegral<int32_t>());
        break;
    }
  }

  void CommandStep(FuzzedDataProvider& in, uint8_t op) {
    PF_Cmd cmd = PF_Cmd_USER_CHANGED_PARAM;
    switch (op) {
      case 5: cmd = PF_Cmd_USER_CHANGED_PARAM; break;
      case 6: cmd = PF_Cmd_SEQUENCE_SETUP; break;
      case 7: cmd = PF_Cmd_SEQUENCE_RESETUP; break;
      case 8: cmd = in.ConsumeBool() ? PF_Cmd_SEQUENCE_SETDOWN : PF_Cmd_SEQUENCE_FLATTEN; break;
      case 9: cmd = in.ConsumeBool() ? PF_Cmd_GLOBAL_SETUP : PF_Cmd_PARAMS_SETUP; break;
      case 10: cmd = in.ConsumeIntegralInRange<PF_Cmd>(PF_Cmd_ABOUT, PF_Cmd_USER_CHANGED_PARAM + 2); break;
      default: cmd = in.ConsumeIntegral<PF_Cmd>(); break;
    }
    // A host sets a sequence up once; a second set-up would lose the first cache.
    // The render is sent by RenderStep, with its frames.
    if (cmd == PF_Cmd_RENDER) return;
    const bool has_data = host_->sequence_data(instance_) != nullptr;
    if (cmd == PF_Cmd_SEQUENCE_SETUP && has_data) return;
    const Failure failure = ReadFailure(in, scenario_);
    const CallCounts before = CountsOf(*host_);
    Arm(*host_, failure);
    const PF_Err result = host_->Send(cmd, instance_);
    Disarm(*host_);
    const bool fired = Fired(failure, before, CountsOf(*host_), result);
    if (g_trace)
      std::fprintf(stderr, "command %d to instance %d failure %d/%ld: %d\n", cmd, instance_,
                   static_cast<int>(failure.kind), static_cast<long>(failure.nth), result);
    FUZZ_CHECK(result == ExpectedResult(failure, fired), result);
    FUZZ_CHECK(host_->outstanding_checkouts() == 0, cmd);
  }

  void RenderStep(FuzzedDataProvider& in) {
    const RenderAsk ask = ReadRenderAsk(in);
    const Failure failure = ReadFailure(in, scenario_);
    const HostSettings settings = host_->settings();
    GuardedWorld input = MakeInput(ask.input, settings.current_time, scenario_.seed);
    GuardedWorld output = MakeOutput(ask.output);

    layer_.SetRenderSize(ask.output.width, ask.output.height);
    const size_t progress_before = host_->progress_calls().size();
    const CallCounts before = CountsOf(*host_);
    PF_LayerDef input_world = input.World();
    PF_LayerDef output_world = output.World();
    Arm(*host_, failure);
    const PF_Err result = host_->RenderWorlds(input_world, output_world, instance_);
    Disarm(*host_);
    if (g_trace)
      std::fprintf(stderr,
                   "render %dx%d (rowbytes %d) -> %dx%d (rowbytes %d) time %d step %d quality %d "
                   "version %d amount 0x%x failure %d/%ld: %d\n",
                   ask.input.width, ask.input.height, ask.input.rowbytes, ask.output.width,
                   ask.output.height, ask.output.rowbytes, settings.current_time,
                   settings.time_step, settings.quality, settings.version_major,
                   static_cast<unsigned>(host_->amount_fixed()), static_cast<int>(failure.kind),
                   static_cast<long>(failure.nth), result);
    const bool fired = Fired(failure, before, CountsOf(*host_), result);
    ++g_statistics.renders;

    FUZZ_CHECK(input.FirstChange() == -1, input.FirstChange());
    FUZZ_CHECK(output.FirstChangeOutsidePixels() == -1, output.FirstChangeOutsidePixels());
    FUZZ_CHECK(host_->outstanding_checkouts() == 0, host_->outstanding_checkouts());
    FUZZ_CHECK(host_->bad_checkin_count() == 0, host_->bad_checkin_count());
    FUZZ_CHECK(result == ExpectedResult(failure, fired), result);

    bool blur_finished = false;
    for (size_t i = progress_before; i < host_->progress_calls().size(); ++i) {
      const ProgressRecord& call = host_->progress_calls()[i];
      FUZZ_CHECK(call.total == 1000, call.total);
      if (call.current == 1000) blur_finished = true;
    }

    if (output.Usable() && host_->sequence_data(instance_) != nullptr)
      CompareWithFresh(ask, settings, input, output, fired);

    if (blur_finished) ++g_statistics.blurred;
  }

  // The same render on a fresh host, from set-up to set-down; with `prime`, a
  // render at the time step before comes first (as a shared-buffer host's
  // previous frame).
  std::vector<uint8_t> FreshRender(const RenderAsk& ask, const HostSettings& settings,
                                   const GuardedWorld& input, bool prime) {
    SimulatedHost fresh(entry_);
    fresh.settings() = settings;
    fresh.SetAmountFixed(host_->amount_fixed());
    layer_.Attach(fresh.motion_layer());
    FUZZ_CHECK(fresh.Setup() == PF_Err_NONE, 0);
    if (prime) {
      GuardedWorld prime_input = input;
      GuardedWorld prime_output = MakeOutput(ask.output);
      fresh.settings().current_time =
          static_cast<int32_t>(TimeBefore(settings.current_time, settings.time_step));
      PF_LayerDef in_world = prime_input.World();
      PF_LayerDef out_world = prime_output.World();
      FUZZ_CHECK(fresh.RenderWorlds(in_world, out_world) == PF_Err_NONE, 1);
      fresh.settings().current_time = settings.current_time;
    }
    GuardedWorld fresh_input = input;
    GuardedWorld fresh_output = MakeOutput(ask.output);
    PF_LayerDef in_world = fresh_input.World();
    PF_LayerDef out_world = fresh_output.World();
    FUZZ_CHECK(fresh.RenderWorlds(in_world, out_world) == PF_Err_NONE, 2);
    FUZZ_CHECK(fresh.Teardown() == PF_Err_NONE, 3);
    FUZZ_CHECK(fresh.outstanding_handles() == 0, fresh.outstanding_handles());
    return fresh_output.Pixels();
  }

  void CompareWithFresh(const RenderAsk& ask, const HostSettings& settings,
                        const GuardedWorld& input, const GuardedWorld& output, bool fired) {
    const std::vector<uint8_t> pixels = output.Pixels();
    if (fired && pixels == UnblurredOutput(input, output)) return;
    std::vector<uint8_t> expected = FreshRender(ask, settings, input, false);
    bool same = pixels == expected;
    // A shared-buffer host shows the previous frame only through the grey image
    // the effect kept from the render before; that render may have been at the
    // time step before.
    if (!same && scenario_.shared_buffer && settings.version_major < 12)
      same = pixels == FreshRender(ask, settings, input, true);
    ++g_statistics.compared;
    if (same) return;
    for (size_t i = 0; i < pixels.size(); ++i)
      if (pixels[i] != expected[i]) {
        const size_t pixel = i / 4;
        std::fprintf(stderr, "effect_fuzzer: first differing pixel (%zu, %zu)\n",
                     pixel % static_cast<size_t>(output.width()),
                     pixel / static_cast<size_t>(output.width()));
        break;
      }
    Fail("render differs from the same render on a fresh instance", fired ? 1 : 0);
  }

  void Finish() {
    for (int32_t instance = 0; instance < host_->instance_count(); ++instance) {
      if (host_->sequence_data(instance) != nullptr) {
        FUZZ_CHECK(host_->Send(PF_Cmd_SEQUENCE_SETDOWN, instance) == PF_Err_NONE, instance);
      }
    }
    FUZZ_CHECK(host_->Send(PF_Cmd_GLOBAL_SETDOWN) == PF_Err_NONE, 0);
    FUZZ_CHECK(host_->outstanding_handles() == 0, host_->outstanding_handles());
    FUZZ_CHECK(host_->outstanding_checkouts() == 0, host_->outstanding_checkouts());
    FUZZ_CHECK(host_->handles().bad_dispose_count() == 0, host_->handles().bad_dispose_count());
  }

  const Scenario& scenario_;
  PF_EntryFunction entry_;
  LayerFrames layer_;
  std::unique_ptr<SimulatedHost> host_;
  int32_t instance_ = 0;
};

void PrintStatistics() {
  std::fprintf(stderr,
               "effect_fuzzer: %ld renders, %ld blurred, %ld compared with a fresh render\n",
               g_statistics.renders, g_statistics.blurred, g_statistics.compared);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LoadedModule();
  g_trace = std::getenv("TAVRIN_FUZZ_TRACE") != nullptr;
  std::atexit(PrintStatistics);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const Scenario scenario = ReadScenario(in);
  Session session(scenario);
  session.Run(in);
  return 0;
}
