/*
 * Turns an input frame into the image the blur averages, then blurs that along a flow field into
 * the output. For a current host the blur source is a premultiplied copy, so transparent pixels
 * don't bleed their colour into the average, and the blur call itself divides alpha out again. For
 * an older host both steps are skipped. BlurFrame does the whole path for one frame; a caller that
 * needs neighbour frames builds their sources first and hands their images in.
 */
#include "effect/frame_blur.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "blur/flow_motion_blur.h"
#include "blur/midpoint_blur.h"
#include "effect/pixel_functors.h"
#include "image/parallel_split.h"

namespace {

bool HasSize(const ZoImage& image, int width, int height) {
  return image.width == width && image.height == height;
}

bool IsHostFrame(const ZoImage& image) {
  return image.channels == 4 && image.type == ZoUInt8 && image.data != nullptr;
}

// A copy of a host frame, premultiplied, in one pass over its rows: the bytes a
// copy followed by Premultiply in place gives (the copy's alpha is the input's).
// Runs of opaque pixels, which premultiplying leaves as they are, are copied.
void CopyPremultiplied(const ZoImage& input, ZoImage& copy) {
  const ChannelTable& table = PremultiplyTable();
  const int width = input.width;
  // Asked once per frame: the memcpy path is valid only while the table maps alpha 255 to the
  // unchanged colour.
  const bool copies_opaque_runs = OpaquePixelsStayAsTheyAre();
  ForEachRange(input.height, width, [&](int begin, int end, int) {
    for (int y = begin; y < end; ++y) {
      const uint8_t* in = input.PixelAddress(0, y);
      uint8_t* out = copy.PixelAddress(0, y);
      for (int x = 0; x < width; ++x, in += 4, out += 4) {
        if (copies_opaque_runs && in[0] == 255) {
          const int run = OpaquePixelsFrom(in, width - x);
          std::memcpy(out, in, 4 * static_cast<size_t>(run));
          // The loop header adds the last step. With a run of 5 at x = 10, x becomes 14 and then
          // 15, while both pointers move 16 bytes here and 4 there.
          x += run - 1;
          in += 4 * static_cast<ptrdiff_t>(run - 1);
          out += 4 * static_cast<ptrdiff_t>(run - 1);
          continue;
        }
        // Alpha selects one row of 256 results, so the three colours need only a lookup each.
        const uint8_t* row = table[in[0]];
        const uint8_t red = row[in[1]], green = row[in[2]], blue = row[in[3]];
        out[0] = in[0];
        out[1] = red;
        out[2] = green;
        out[3] = blue;
      }
    }
  });
}

}  // namespace

BlurSource::BlurSource(const FramePlan& plan, const ZoImage& input) : image_(&input) {
  // image_ still points at the caller's input here, so that input must outlive this object.
  if (plan.older_host) return;
  premultiplied_.reset(new ZoImage(input.width, input.height, 4, ZoUInt8, 0));
  if (IsHostFrame(input) && input.width > 0 && input.height > 0) {
    CopyPremultiplied(input, *premultiplied_);
  } else {
    // Empty frames and other kinds of image take the general route, copy first and then
    // premultiply in place.
    premultiplied_->CopyPartFrom(0, 0, input, 0, 0, input.width, input.height);
    Premultiply premultiply;
    premultiplied_->MapInPlace(premultiply);
  }
  image_ = premultiplied_.get();
}

std::unique_ptr<BlurSource> MakeNeighbourSource(const FramePlan& plan, const ZoImage* frame) {
  // Tested before the copy, so no memory is spent on a neighbour the blur would leave out.
  if (frame == nullptr || !IsHostFrame(*frame) || !HasSize(*frame, plan.width, plan.height))
    return nullptr;
  return std::unique_ptr<BlurSource>(new BlurSource(plan, *frame));
}

void BlurFromSource(const FramePlan& plan, const BlurSource& source, const ZoImage& field,
                    float amount, ZoImage& output, BlurLook look,
                    const NeighbourFrames& neighbours) {
  // A client's images of other sizes would leave the output unblurred but
  // unpremultiplied: a clear error instead.
  if (!HasSize(source.image(), plan.width, plan.height) ||
      !HasSize(output, plan.width, plan.height) || !IsHostFrame(output) ||
      !IsHostFrame(source.image()) || !HasSize(field, plan.flow_width, plan.flow_height) ||
      field.channels != 2 || field.type != ZoFloat)
    throw std::invalid_argument("BlurFrame: images of another size or kind than the plan's");
  const int high_quality = plan.high_quality ? 1 : 0;
  const bool refined = TraitsOf(look).blur == LookBlur::kMidpoints;
  if (plan.older_host) {
    if (refined) {
      ZoMidpointMotionBlur(output, source.image(), field, amount, high_quality, neighbours);
    } else {
      ZoFlowMotionBlur(output, source.image(), field, amount, high_quality);
    }
    return;
  }
  // Handed into the blur calls below, which apply it to the result, so no separate pass over the
  // output follows.
  Unpremultiply unpremultiply;
  if (refined) {
    ZoMidpointMotionBlurThenMap(output, source.image(), field, amount, high_quality, unpremultiply,
                                neighbours);
  } else {
    ZoFlowMotionBlurThenMap(output, source.image(), field, amount, high_quality, unpremultiply);
  }
}

void BlurFrame(const FramePlan& plan, const ZoImage& input, const ZoImage& field, float amount,
               ZoImage& output, BlurLook look, const NeighbourFrames& neighbours) {
  // Only the input is premultiplied here; neighbour images must already be in the form this plan
  // gives its sources.
  const BlurSource source(plan, input);
  BlurFromSource(plan, source, field, amount, output, look, neighbours);
}
