/*
 * Plays the host's side of the effect interface: it builds the input, parameters and callback
 * tables for a command, calls the module's entry function and keeps what must last until the next
 * command. All commands go through SendWith. The effect calls back while its entry function runs:
 * parameter and progress callbacks find the host through effect_ref, the handle callbacks through
 * a thread-local pointer. Motion frames are lent in place, and a list of their data pointers
 * tracks which are still checked out.
 */
#include "cli/render_host.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Parameter indices as the effect sees them.
constexpr int32_t kInputLayerIndex = 0;
constexpr int32_t kAmountIndex = 1;
constexpr int32_t kMotionLayerIndex = 2;
constexpr int32_t kParamCount = 3;

// The handle callbacks carry no effect_ref, so they find their host here. It is set just for the
// duration of a command and on the calling thread; elsewhere it is null and NewHandle and
// LockHandle return null.
thread_local RenderHost* g_current_host = nullptr;

// Restores the previous host rather than null, so a command sent to one host from within another's
// leaves the outer one current, also when an exception passes through.
class CurrentHostGuard {
 public:
  explicit CurrentHostGuard(RenderHost* host) : previous_(g_current_host) { g_current_host = host; }
  ~CurrentHostGuard() { g_current_host = previous_; }
  CurrentHostGuard(const CurrentHostGuard&) = delete;
  CurrentHostGuard& operator=(const CurrentHostGuard&) = delete;

 private:
  RenderHost* previous_;
};

// The ANSI sprintf writes into PF_OutData.return_msg-sized buffers; bounded to
// that size, a long text is cut, never written past the buffer.
constexpr size_t kAnsiBufferSize = PF_MAX_EFFECT_MSG_LEN + 1;

int AnsiSprintf(char* buffer, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vsnprintf(buffer, kAnsiBufferSize, format, arguments);
  va_end(arguments);
  // As with vsnprintf, this is the length the whole text would have had, which can exceed what was
  // stored when the text was cut.
  return written;
}

char* AnsiStrcpy(char* destination, const char* source) { return std::strcpy(destination, source); }

PF_Handle NewHandle(uint64_t size) {
  RenderHost* host = RenderHost::Current();
  return host ? host->handles().New(size) : nullptr;
}

void* LockHandle(PF_Handle handle) {
  RenderHost* host = RenderHost::Current();
  return host ? host->handles().Lock(handle) : nullptr;
}

void UnlockHandle(PF_Handle handle) {
  if (RenderHost* host = RenderHost::Current()) host->handles().Unlock(handle);
}

void DisposeHandle(PF_Handle handle) {
  if (RenderHost* host = RenderHost::Current()) host->handles().Dispose(handle);
}

RenderHost* HostOf(PF_ProgPtr effect_ref) { return static_cast<RenderHost*>(effect_ref); }

// Every byte zero, the whole union included.
PF_ParamDef ClearedParam() {
  PF_ParamDef param;
  std::memset(&param, 0, sizeof param);
  return param;
}

PF_ParamDef InputLayerParam(const PF_LayerDef* input) {
  PF_ParamDef param = ClearedParam();
  param.param_type = PF_Param_LAYER;
  if (input != nullptr) param.u.ld = *input;
  return param;
}

// A layer parameter other than the input is not delivered with the command: the
// effect checks it out.
PF_ParamDef UncheckedLayerParam() {
  PF_ParamDef param = ClearedParam();
  param.param_type = PF_Param_LAYER;
  param.u.ld.dephault = PF_LayerDefault_MYSELF;
  return param;
}

PF_ParamDef AmountParam(PF_Fixed amount) {
  PF_ParamDef param = ClearedParam();
  param.param_type = PF_Param_FIX_SLIDER;
  param.u.fd.value = amount;
  return param;
}

// A frame lent in place: the layer points at the caller's bytes.
PF_LayerDef LayerOf(const HostFrame& frame) {
  PF_LayerDef layer{};
  // An empty frame gives a layer with null data and zero size.
  if (frame.empty()) return layer;
  // The layer type has no const form, so constness is cast away although the frame is only lent
  // for reading.
  layer.data = reinterpret_cast<PF_Pixel*>(const_cast<uint8_t*>(frame.bytes()));
  layer.rowbytes = frame.rowbytes();
  layer.width = frame.width();
  layer.height = frame.height();
  return layer;
}

}  // namespace

RenderHost::RenderHost(PF_EntryFunction entry, const RenderHostSettings& settings)
    : entry_(entry), settings_(settings), utils_(UtilCallbacks()) {
  if (entry_ == nullptr) throw std::invalid_argument("RenderHost: null entry function");
}

RenderHost::~RenderHost() = default;

RenderHost* RenderHost::Current() { return g_current_host; }

PF_InteractCallbacks RenderHost::InteractCallbacks() {
  PF_InteractCallbacks callbacks{};
  callbacks.add_param = [](PF_ProgPtr, int32_t, PF_ParamDef* def) -> PF_Err {
    // The definition is checked for null and then dropped: the parameters the effect receives are
    // the fixed three that SendWith builds.
    return def != nullptr ? PF_Err_NONE : PF_Err_INTERNAL_STRUCT_DAMAGED;
  };
  callbacks.checkout_param = [](PF_ProgPtr effect_ref, int32_t index, int32_t what_time, int32_t,
                                uint32_t, PF_ParamDef* param) {
    return HostOf(effect_ref)->OnCheckout(index, what_time, param);
  };
  callbacks.checkin_param = [](PF_ProgPtr effect_ref, PF_ParamDef* param) {
    return HostOf(effect_ref)->OnCheckin(param);
  };
  callbacks.progress = [](PF_ProgPtr effect_ref, int32_t current, int32_t total) {
    return HostOf(effect_ref)->OnProgress(current, total);
  };
  return callbacks;
}

PF_UtilCallbacks RenderHost::UtilCallbacks() {
  PF_UtilCallbacks utils{};
  utils.host_new_handle = NewHandle;
  utils.host_lock_handle = LockHandle;
  utils.host_unlock_handle = UnlockHandle;
  utils.host_dispose_handle = DisposeHandle;
  utils.ansi.sprintf = AnsiSprintf;
  utils.ansi.strcpy = AnsiStrcpy;
  return utils;
}

PF_Err RenderHost::SendWith(PF_Cmd cmd, int32_t time, PF_LayerDef* input, PF_LayerDef* output) {
  // Kept for OnCheckout, which needs the time of the running render when the host shares one
  // buffer.
  current_time_ = time;
  PF_InData in_data{};
  in_data.inter = InteractCallbacks();
  in_data.utils = &utils_;
  in_data.effect_ref = this;
  in_data.quality = settings_.quality;
  in_data.version.major = settings_.version_major;
  in_data.current_time = time;
  in_data.time_step = settings_.time_step;
  in_data.time_scale = settings_.time_scale;
  in_data.sequence_data = sequence_data_;
  PF_OutData out_data{};
  // Starts as the current handle, so a command that leaves the field alone does not lose the
  // sequence data when it is copied back after the call.
  out_data.sequence_data = sequence_data_;

  PF_ParamDef input_param = InputLayerParam(input);
  PF_ParamDef amount_param = AmountParam(settings_.amount);
  PF_ParamDef motion_param = UncheckedLayerParam();
  PF_ParamDef* params[kParamCount] = {};
  params[kInputLayerIndex] = &input_param;
  params[kAmountIndex] = &amount_param;
  params[kMotionLayerIndex] = &motion_param;

  PF_Err result;
  {
    CurrentHostGuard guard(this);
    result = entry_(cmd, &in_data, &out_data, params, output, nullptr);
  }
  sequence_data_ = out_data.sequence_data;
  // The whole output is kept, so that texts such as the about message can be read after the
  // command returns.
  last_out_data_ = out_data;
  return result;
}

PF_Err RenderHost::Send(PF_Cmd cmd) { return SendWith(cmd, 0, nullptr, nullptr); }

PF_Err RenderHost::Render(int32_t time, HostFrame& input, HostFrame& output) {
  PF_LayerDef input_layer = input.AsLayer();
  PF_LayerDef output_layer = output.AsLayer();
  return SendWith(PF_Cmd_RENDER, time, &input_layer, &output_layer);
}

PF_Err RenderHost::Setup() {
  for (PF_Cmd cmd : {PF_Cmd_GLOBAL_SETUP, PF_Cmd_PARAMS_SETUP, PF_Cmd_SEQUENCE_SETUP}) {
    const PF_Err result = Send(cmd);
    // Stops at the first failure without undoing the earlier commands; the caller has to send the
    // set-down.
    if (result != PF_Err_NONE) return result;
  }
  return PF_Err_NONE;
}

PF_Err RenderHost::Teardown() {
  // Both commands are sent even if the first fails, and the earlier error is the one returned.
  const PF_Err sequence_result = Send(PF_Cmd_SEQUENCE_SETDOWN);
  const PF_Err global_result = Send(PF_Cmd_GLOBAL_SETDOWN);
  return sequence_result != PF_Err_NONE ? sequence_result : global_result;
}

PF_Err RenderHost::OnCheckout(int32_t index, int32_t what_time, PF_ParamDef* param) {
  // Only "Get Motion From Layer" is a layer the effect may check out.
  if (param == nullptr || index != kMotionLayerIndex) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  // A shared-buffer host ignores the time asked for: during a render at time 1001, a request for
  // 2002 also gets the frame at 1001.
  const int32_t time = settings_.shared_buffer ? current_time_ : what_time;
  const HostFrame* frame = motion_frames_ ? motion_frames_(time) : nullptr;
  *param = ClearedParam();
  param->param_type = PF_Param_LAYER;
  if (frame != nullptr) param->u.ld = LayerOf(*frame);
  // Set after the layer is copied in, since that assignment replaces the whole layer, this field
  // included.
  param->u.ld.dephault = PF_LayerDefault_MYSELF;
  // A missing frame is recorded too, with a null pointer, so its check-out has to be matched by a
  // check-in like any other.
  lent_.push_back(param->u.ld.data);
  return PF_Err_NONE;
}

PF_Err RenderHost::OnCheckin(const PF_ParamDef* param) {
  if (param == nullptr) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  // One entry is removed per check-in, so a frame checked out twice needs two check-ins. A pointer
  // not in the list is accepted and changes nothing.
  const auto lent = std::find(lent_.begin(), lent_.end(), param->u.ld.data);
  if (lent != lent_.end()) lent_.erase(lent);
  return PF_Err_NONE;
}

PF_Err RenderHost::OnProgress(int32_t current, int32_t total) {
  if (progress_observer_) progress_observer_(current, total);
  return PF_Err_NONE;
}

int64_t RenderHost::CheckInLeftovers() {
  // Counted before the list is cleared, so the caller learns how many check-outs were left and the
  // next render starts from zero.
  const int64_t left = outstanding_checkouts();
  lent_.clear();
  return left;
}
