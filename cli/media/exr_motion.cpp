/*
 * Turns an EXR file held in memory into a flow field: ParseMotionChannels reduces the user's two
 * channel names to one layer name, and DecodeExrMotion passes a layer to FFmpeg's decoder, runs
 * the bytes through it as a single packet and hands the frame to FieldOfFrame, which interleaves
 * red and green. Failures come back as false with a text for the user.
 */
#include "cli/media/exr_motion.h"

#include <cstring>

#include "cli/media/av_handles.h"
#include "cli/media/ffmpeg_util.h"

namespace {

// The layer part of a channel name ("" for none) and the channel itself.
void SplitChannel(const std::string& name, std::string* layer, std::string* channel) {
  // Splits at the last dot, so a layer name may hold dots itself: "a.b.R" gives "a.b" and "R".
  const size_t dot = name.rfind('.');
  *layer = dot == std::string::npos ? std::string() : name.substr(0, dot);
  *channel = dot == std::string::npos ? name : name.substr(dot + 1);
}

// The decoder's float frame as a field: planar G, B, R (with A) in FFmpeg's
// order, so u is plane 2 and v plane 0.
bool FieldOfFrame(const AVFrame& frame, FlowField& field, std::string* error) {
  if (frame.format != AV_PIX_FMT_GBRPF32LE && frame.format != AV_PIX_FMT_GBRAPF32LE) {
    *error = "FFmpeg gave no float red and green channels for it";
    return false;
  }
  field.Reset(frame.width, frame.height);
  for (int y = 0; y < frame.height; ++y) {
    // The line size counts bytes, so the row offset is added before the cast to float.
    const float* u = reinterpret_cast<const float*>(frame.data[2] + y * frame.linesize[2]);
    const float* v = reinterpret_cast<const float*>(frame.data[0] + y * frame.linesize[0]);
    float* out = &field.uv[2u * static_cast<size_t>(y) * static_cast<size_t>(frame.width)];
    for (int x = 0; x < frame.width; ++x) {
      out[2 * x] = u[x];
      out[2 * x + 1] = v[x];
    }
  }
  return true;
}

}  // namespace

bool ParseMotionChannels(const std::string& names, std::string* layer, std::string* error) {
  const size_t comma = names.find(',');
  if (comma == std::string::npos || names.find(',', comma + 1) != std::string::npos) {
    *error = "takes two channel names separated by a comma (R,G or LAYER.R,LAYER.G)";
    return false;
  }
  std::string first_layer, first, second_layer, second;
  SplitChannel(names.substr(0, comma), &first_layer, &first);
  SplitChannel(names.substr(comma + 1), &second_layer, &second);
  // Nothing is trimmed from the names: "R, G" fails here because its second name is " G".
  if (first_layer != second_layer || first != "R" || second != "G") {
    *error = "FFmpeg's EXR reader gives a layer's R and G channels as a pair: R,G or "
             "LAYER.R,LAYER.G";
    return false;
  }
  *layer = first_layer;
  return true;
}

bool DecodeExrMotion(const std::vector<uint8_t>& bytes, const std::string& layer, FlowField& field,
                     std::string* error) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_EXR);
  AvCodecContextPtr context(codec ? avcodec_alloc_context3(codec) : nullptr);
  if (!context) {
    *error = "this FFmpeg has no EXR decoder";
    return false;
  }
  context->thread_count = 1;
  AvOptions options;
  if (!layer.empty()) av_dict_set(options.address(), "layer", layer.c_str(), 0);
  int status = avcodec_open2(context.get(), codec, options.address());
  AvPacketPtr packet = NewAvPacket();
  AvFramePtr frame = NewAvFrame();
  // The bytes are copied into a packet FFmpeg allocates because decoders may read past the end of
  // the data, and av_new_packet adds the padding for that.
  if (status >= 0) status = av_new_packet(packet.get(), static_cast<int>(bytes.size()));
  if (status >= 0) {
    std::memcpy(packet->data, bytes.data(), bytes.size());
    status = avcodec_send_packet(context.get(), packet.get());
  }
  // The null packet marks the end of input, so a decoder that holds its frame back gives it out
  // instead of asking for more.
  if (status >= 0) status = avcodec_send_packet(context.get(), nullptr);
  if (status >= 0) status = avcodec_receive_frame(context.get(), frame.get());
  if (status < 0) {
    *error = "FFmpeg cannot decode it (" + AvErrorText(status) + ")";
    return false;
  }
  return FieldOfFrame(*frame, field, error);
}
