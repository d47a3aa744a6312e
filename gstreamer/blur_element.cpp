#include "gstreamer/blur_element.h"

#include <gst/base/gstbasetransform.h>
#include <gst/video/video.h>

#include <deque>
#include <new>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "amount/amount_range.h"
#include "effect/blur_look.h"
#include "gstreamer/frame_conversion.h"
#include "gstreamer/video_blur_stream.h"
#include "resources/effect_identity.h"

namespace {

// The formats the element takes, the one it works in first: every RGB layout of
// 8 bits (their bytes only move) and the common YUV ones (through RGB).
#define TAVRIN_VIDEO_FORMATS                                                          \
  "{ ARGB, BGRA, RGBA, ABGR, xRGB, BGRx, RGBx, xBGR, RGB, BGR, AYUV, I420, YV12, " \
  "NV12, NV21, YUY2, UYVY, YVYU, Y42B, Y444 }"
// Sides up to 32768, as the other clients take.
constexpr const char kCaps[] =
    "video/x-raw, format = (string) " TAVRIN_VIDEO_FORMATS ", width = (int) [ 1, 32768 ], "
    "height = (int) [ 1, 32768 ], framerate = (fraction) [ 0/1, 2147483647/1 ]";

enum Property { kPropertyAmount = 1, kPropertyHighQuality, kPropertyLook };

// What the element does between its pads, used from the streaming thread (and
// the flushing one while streaming waits).
struct StreamState {
  std::mutex mutex;
  FrameConversion conversion;
  std::unique_ptr<VideoBlurStream> stream;
  std::deque<OutputFrame> outputs;
  bool discont_next = false;  // the next output follows frames left out
};

struct TavrinMotionBlur {
  GstBaseTransform parent;
  // The properties, under the object lock.
  double amount;
  gboolean high_quality;
  BlurLook look;
  StreamState* state;
};

struct TavrinMotionBlurClass {
  GstBaseTransformClass parent_class;
};

GstBaseTransformClass* parent_class = nullptr;

TavrinMotionBlur* Self(gpointer object) { return reinterpret_cast<TavrinMotionBlur*>(object); }

// The looks as a GLib enumeration, made from the look table.
GType LookEnumType() {
  static GType type = 0;
  if (type == 0) {
    static std::vector<GEnumValue> values;
    for (const LookTraits& look : AllLooks()) {
      values.push_back(GEnumValue{static_cast<gint>(look.look), look.name, look.name});
    }
    values.push_back(GEnumValue{0, nullptr, nullptr});
    type = g_enum_register_static("TavrinMotionBlurLook", values.data());
  }
  return type;
}

// A frame's record for the stream: a reference to its input buffer.
FrameTag TagOf(GstBuffer* buffer) {
  return FrameTag(gst_buffer_ref(buffer),
                  [](void* held) { gst_buffer_unref(static_cast<GstBuffer*>(held)); });
}

GstBuffer* BufferOf(const FrameTag& tag) { return static_cast<GstBuffer*>(tag.get()); }

// The buffer an output frame goes out as: its input buffer when unblurred, else
// the blurred pixels in the input's format with the input's timing and flags.
GstBuffer* OutputBuffer(StreamState& state, OutputFrame& frame) {
  GstBuffer* input = BufferOf(frame.tag);
  GstBuffer* output = nullptr;
  if (!frame.blurred) {
    output = gst_buffer_ref(input);
  } else {
    output = state.conversion.FromHost(frame.pixels);
    if (output == nullptr) return nullptr;
    gst_buffer_copy_into(output, input,
                         static_cast<GstBufferCopyFlags>(GST_BUFFER_COPY_FLAGS |
                                                         GST_BUFFER_COPY_TIMESTAMPS),
                         0, static_cast<gsize>(-1));
  }
  if (state.discont_next) {
    output = gst_buffer_make_writable(output);
    GST_BUFFER_FLAG_SET(output, GST_BUFFER_FLAG_DISCONT);
    state.discont_next = false;
  }
  return output;
}

// Frames the stream rendered, to go out after those before them.
void PassOn(StreamState& state, std::deque<OutputFrame> frames) {
  for (OutputFrame& frame : frames) state.outputs.push_back(std::move(frame));
}

// The frames held rendered and pushed downstream (before an event that ends the
// run of frames: end of stream, a new segment, new caps).
void DrainStream(TavrinMotionBlur* self) {
  StreamState& state = *self->state;
  std::vector<GstBuffer*> buffers;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.stream) return;
    state.stream->End();
    PassOn(state, state.stream->TakeOutputs());
    while (!state.outputs.empty()) {
      if (GstBuffer* buffer = OutputBuffer(state, state.outputs.front())) buffers.push_back(buffer);
      state.outputs.pop_front();
    }
  }
  for (GstBuffer* buffer : buffers) {
    const GstFlowReturn pushed = gst_pad_push(GST_BASE_TRANSFORM_SRC_PAD(&self->parent), buffer);
    if (pushed != GST_FLOW_OK) GST_DEBUG_OBJECT(self, "held frame not taken: %s", gst_flow_get_name(pushed));
  }
}

void ForgetStream(TavrinMotionBlur* self) {
  StreamState& state = *self->state;
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.stream) state.stream->Restart();
  state.outputs.clear();
  state.discont_next = false;
}

enum class TakenFrame { kTaken, kNotAFrame };

// The frame into the stream as host pixels. Without the memory for its host
// pixels the frames held end their run and this one goes out as it came.
TakenFrame TakeFrame(StreamState& state, GstBuffer* buffer, double amount, bool high_quality,
                     bool late) {
  HostImage pixels;
  try {
    if (!state.stream || !state.conversion.ToHost(buffer, pixels)) return TakenFrame::kNotAFrame;
  } catch (const std::bad_alloc&) {
    state.stream->End();
    OutputFrame unblurred;
    unblurred.tag = TagOf(buffer);
    PassOn(state, state.stream->TakeOutputs());
    if (!late) state.outputs.push_back(std::move(unblurred));
    return TakenFrame::kTaken;
  }
  state.stream->Configure(amount, high_quality);
  state.stream->Push(std::move(pixels), TagOf(buffer), late);
  PassOn(state, state.stream->TakeOutputs());
  return TakenFrame::kTaken;
}

// --- GObject ---------------------------------------------------------------

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  TavrinMotionBlur* self = Self(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
    case kPropertyAmount: self->amount = g_value_get_double(value); break;
    case kPropertyHighQuality: self->high_quality = g_value_get_boolean(value); break;
    case kPropertyLook: self->look = static_cast<BlurLook>(g_value_get_enum(value)); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec); break;
  }
  GST_OBJECT_UNLOCK(self);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  TavrinMotionBlur* self = Self(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
    case kPropertyAmount: g_value_set_double(value, self->amount); break;
    case kPropertyHighQuality: g_value_set_boolean(value, self->high_quality); break;
    case kPropertyLook: g_value_set_enum(value, static_cast<gint>(self->look)); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec); break;
  }
  GST_OBJECT_UNLOCK(self);
}

void Finalize(GObject* object) {
  delete Self(object)->state;
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

// --- GstBaseTransform ------------------------------------------------------

gboolean Start(GstBaseTransform* trans) {
  TavrinMotionBlur* self = Self(trans);
  GST_OBJECT_LOCK(self);
  const BlurLook look = self->look;
  GST_OBJECT_UNLOCK(self);
  std::lock_guard<std::mutex> lock(self->state->mutex);
  self->state->stream.reset(new VideoBlurStream(look));
  self->state->outputs.clear();
  self->state->discont_next = false;
  return TRUE;
}

gboolean Stop(GstBaseTransform* trans) {
  TavrinMotionBlur* self = Self(trans);
  std::lock_guard<std::mutex> lock(self->state->mutex);
  self->state->stream.reset();
  self->state->outputs.clear();
  self->state->conversion.Reset();
  return TRUE;
}

gboolean SetCaps(GstBaseTransform* trans, GstCaps* incaps, GstCaps* /*outcaps*/) {
  TavrinMotionBlur* self = Self(trans);
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, incaps)) return FALSE;
  bool holds_frames = false;
  {
    std::lock_guard<std::mutex> lock(self->state->mutex);
    if (!self->state->conversion.Configure(info)) return FALSE;
    holds_frames = self->state->stream && self->state->stream->FramesHeld() > 0;
  }
  // The latency is a number of frames: a new frame rate changes it.
  if (holds_frames) gst_element_post_message(GST_ELEMENT(self), gst_message_new_latency(GST_OBJECT(self)));
  return TRUE;
}

// Every frame is taken, the late ones too: the base class says whether the
// frame is late (a QoS drop), and the stream still makes its grey, so that the
// next frame is measured against it.
GstFlowReturn SubmitInputBuffer(GstBaseTransform* trans, gboolean is_discont, GstBuffer* input) {
  TavrinMotionBlur* self = Self(trans);
  GstBuffer* frame_buffer = gst_buffer_ref(input);
  const GstFlowReturn submitted = parent_class->submit_input_buffer(trans, is_discont, input);
  const bool late = submitted == GST_BASE_TRANSFORM_FLOW_DROPPED;
  if (submitted != GST_FLOW_OK && !late) {
    gst_buffer_unref(frame_buffer);
    return submitted;
  }
  // A gap in the shot: the frames before end their run. The buffer's own flag
  // says so; the base class's `is_discont` also stays set after its QoS drops.
  if (GST_BUFFER_IS_DISCONT(frame_buffer)) DrainStream(self);
  GST_OBJECT_LOCK(self);
  const double amount = self->amount;
  const bool high_quality = self->high_quality != FALSE;
  GST_OBJECT_UNLOCK(self);

  StreamState& state = *self->state;
  std::lock_guard<std::mutex> lock(state.mutex);
  const TakenFrame taken = TakeFrame(state, frame_buffer, amount, high_quality, late);
  gst_buffer_unref(frame_buffer);
  if (taken == TakenFrame::kNotAFrame) {
    GST_ELEMENT_ERROR(self, STREAM, FORMAT, (nullptr),
                      ("the buffer does not hold a whole frame of the negotiated format"));
    return GST_FLOW_ERROR;
  }
  if (late) state.discont_next = true;
  return GST_FLOW_OK;
}

// One rendered frame a call, until none is left.
GstFlowReturn GenerateOutput(GstBaseTransform* trans, GstBuffer** outbuf) {
  TavrinMotionBlur* self = Self(trans);
  *outbuf = nullptr;
  // The input was taken in SubmitInputBuffer; the base class's copy is not needed.
  gst_buffer_replace(&trans->queued_buf, nullptr);
  StreamState& state = *self->state;
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.outputs.empty()) return GST_FLOW_OK;
  *outbuf = OutputBuffer(state, state.outputs.front());
  state.outputs.pop_front();
  if (*outbuf == nullptr) {
    GST_ELEMENT_ERROR(self, CORE, FAILED, (nullptr), ("no output buffer could be made"));
    return GST_FLOW_ERROR;
  }
  return GST_FLOW_OK;
}

bool IsNewCaps(GstBaseTransform* trans, GstEvent* event) {
  GstCaps* caps = nullptr;
  gst_event_parse_caps(event, &caps);
  GstCaps* current = gst_pad_get_current_caps(GST_BASE_TRANSFORM_SINK_PAD(trans));
  const bool same = current != nullptr && gst_caps_is_equal(current, caps);
  if (current != nullptr) gst_caps_unref(current);
  return !same;
}

// A flush starts afresh; the end of the stream, a new segment (a seek without
// flushing) and new caps first let the frames held go out.
gboolean SinkEvent(GstBaseTransform* trans, GstEvent* event) {
  TavrinMotionBlur* self = Self(trans);
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_FLUSH_STOP: ForgetStream(self); break;
    case GST_EVENT_EOS:
    case GST_EVENT_SEGMENT: DrainStream(self); break;
    case GST_EVENT_CAPS:
      if (IsNewCaps(trans, event)) DrainStream(self);
      break;
    default: break;
  }
  return parent_class->sink_event(trans, event);
}

// QoS is answered here and goes no further upstream: a frame left out before the
// element would be a gap in the shot, while one the element leaves out is still
// measured against.
gboolean SrcEvent(GstBaseTransform* trans, GstEvent* event) {
  if (GST_EVENT_TYPE(event) != GST_EVENT_QOS) return parent_class->src_event(trans, event);
  GstQOSType type;
  gdouble proportion = 1.0;
  GstClockTimeDiff diff = 0;
  GstClockTime timestamp = GST_CLOCK_TIME_NONE;
  gst_event_parse_qos(event, &type, &proportion, &diff, &timestamp);
  gst_base_transform_update_qos(trans, proportion, diff, timestamp);
  gst_event_unref(event);
  return TRUE;
}

// The latency upstream's plus the frames the look holds.
gboolean Query(GstBaseTransform* trans, GstPadDirection direction, GstQuery* query) {
  if (!parent_class->query(trans, direction, query)) return FALSE;
  if (direction != GST_PAD_SRC || GST_QUERY_TYPE(query) != GST_QUERY_LATENCY) return TRUE;
  TavrinMotionBlur* self = Self(trans);
  GST_OBJECT_LOCK(self);
  const int64_t frames = FramesAfter(self->look);
  GST_OBJECT_UNLOCK(self);
  GstVideoInfo info;
  {
    std::lock_guard<std::mutex> lock(self->state->mutex);
    info = self->state->conversion.info();
  }
  if (frames == 0) return TRUE;
  if (!self->state->conversion.configured() || info.fps_n <= 0) return TRUE;
  const GstClockTime held = gst_util_uint64_scale_int(static_cast<guint64>(frames) * GST_SECOND,
                                                      info.fps_d, info.fps_n);
  gboolean live = FALSE;
  GstClockTime min_latency = 0, max_latency = GST_CLOCK_TIME_NONE;
  gst_query_parse_latency(query, &live, &min_latency, &max_latency);
  min_latency += held;
  if (GST_CLOCK_TIME_IS_VALID(max_latency)) max_latency += held;
  gst_query_set_latency(query, live, min_latency, max_latency);
  return TRUE;
}

void ClassInit(gpointer klass, gpointer /*data*/) {
  parent_class = static_cast<GstBaseTransformClass*>(g_type_class_peek_parent(klass));
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = SetProperty;
  object_class->get_property = GetProperty;
  object_class->finalize = Finalize;
  const GParamFlags live = static_cast<GParamFlags>(
      G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_CONTROLLABLE |
      GST_PARAM_MUTABLE_PLAYING);
  g_object_class_install_property(
      object_class, kPropertyAmount,
      g_param_spec_double("amount", kAmountParamName,
                          "How far each pixel is blurred along its motion, 0 to 10: 1 is the "
                          "motion of one frame's time",
                          kAmountMin, kAmountMax, kAmountDefault, live));
  g_object_class_install_property(
      object_class, kPropertyHighQuality,
      g_param_spec_boolean("high-quality", "High Quality",
                           "Measure the motion at half the frame's size (else at a quarter: "
                           "faster)",
                           TRUE, live));
  g_object_class_install_property(
      object_class, kPropertyLook,
      g_param_spec_enum("look", "Look",
                        "classic: measured against the frame before, no delay; refined: "
                        "against both neighbours, one frame of latency",
                        LookEnumType(), static_cast<gint>(AllLooks().front().look),
                        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                 GST_PARAM_MUTABLE_READY)));

  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  gst_element_class_set_static_metadata(element_class, kEffectName, "Filter/Effect/Video",
                                        kEffectDescription, "the Tavrin authors");
  GstCaps* caps = gst_caps_from_string(kCaps);
  gst_element_class_add_pad_template(
      element_class, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
  gst_element_class_add_pad_template(
      element_class, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
  gst_caps_unref(caps);

  GstBaseTransformClass* trans_class = GST_BASE_TRANSFORM_CLASS(klass);
  trans_class->start = Start;
  trans_class->stop = Stop;
  trans_class->set_caps = SetCaps;
  trans_class->submit_input_buffer = SubmitInputBuffer;
  trans_class->generate_output = GenerateOutput;
  trans_class->sink_event = SinkEvent;
  trans_class->src_event = SrcEvent;
  trans_class->query = Query;
  trans_class->passthrough_on_same_caps = FALSE;
}

void InstanceInit(GTypeInstance* instance, gpointer /*klass*/) {
  TavrinMotionBlur* self = Self(instance);
  self->amount = kAmountDefault;
  self->high_quality = TRUE;
  self->look = AllLooks().front().look;
  self->state = new StreamState();
  // Every frame goes through the element (none passes by it), with QoS on.
  gst_base_transform_set_passthrough(&self->parent, FALSE);
  gst_base_transform_set_qos_enabled(&self->parent, TRUE);
}

}  // namespace

GType TavrinMotionBlurGetType() {
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    const GType registered = g_type_register_static_simple(
        GST_TYPE_BASE_TRANSFORM, "TavrinMotionBlur", sizeof(TavrinMotionBlurClass), ClassInit,
        sizeof(TavrinMotionBlur), InstanceInit, static_cast<GTypeFlags>(0));
    g_once_init_leave(&type, registered);
  }
  return static_cast<GType>(type);
}
