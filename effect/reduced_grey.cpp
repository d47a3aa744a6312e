/*
 * Turns a motion frame into a small float grey image: the grey is taken at full size in a work
 * image, then halved once or twice. The plan chooses between the grey of the colours as they stand
 * and that of the premultiplied colours. The work images outlive a call, and whether the half-size
 * one exists decides the number of halvings, so they must be built from the plan they are used
 * with.
 */
#include "effect/reduced_grey.h"

#include <cstddef>
#include <cstring>

#include "effect/pixel_functors.h"
#include "flow/pyramid_filters.h"

namespace {

// Luminance of the pixel after premultiplying a copy of it by its own alpha.
class PremultipliedLuminance final : public PixelFunctor {
 public:
  void Apply(void* destination, const void* source) override {
    uint8_t pixel[4];
    const uint8_t* in = static_cast<const uint8_t*>(source);
    // Premultiply reads its alpha from the destination, so the pixel is copied whole and then
    // scaled in place, which leaves the source untouched.
    for (int c = 0; c < 4; ++c) pixel[c] = in[c];
    premultiply_.Apply(pixel, pixel);
    luminance_.Apply(destination, pixel);
  }
  void ApplyRow(void* destination, const void* source, int count, int destination_stride,
                int source_stride) override {
    const ChannelTable& table = PremultiplyTable();
    uint8_t* out = static_cast<uint8_t*>(destination);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    // An opaque pixel premultiplied is itself: runs of them take their grey at once.
    const bool takes_opaque_runs = source_stride == 4 &&
                                   destination_stride == static_cast<int>(sizeof(float)) &&
                                   OpaquePixelsStayAsTheyAre();
    for (int x = 0; x < count; ++x, out += destination_stride, in += source_stride) {
      if (takes_opaque_runs && in[0] == 255) {
        const int run = OpaquePixelsFrom(in, count - x);
        LuminanceRow(in, run, out);
        x += run - 1;
        out += sizeof(float) * static_cast<size_t>(run - 1);
        in += 4 * static_cast<ptrdiff_t>(run - 1);
        continue;
      }
      const uint8_t* row = table[in[0]];
      // Three channels of 200 at alpha 128 look up as 100 each, a grey of 100; at alpha 0 the grey
      // is 0.
      const float grey = LuminanceOf(row[in[1]], row[in[2]], row[in[3]]);
      std::memcpy(out, &grey, sizeof grey);
    }
  }
  bool IsPerPixel() const override { return true; }

 private:
  Premultiply premultiply_;
  Luminance luminance_;
};

int Smaller(int a, int b) { return a < b ? a : b; }

}  // namespace

GreyWorkImages::GreyWorkImages(const FramePlan& plan)
    : full_grey(new ZoImage(plan.width, plan.height, 1, ZoFloat, 0)) {
  // Each step halves the size; a reduction by more than 2 passes a half-size grey.
  if (plan.reduction > 2)
    half_grey.reset(new ZoImage(plan.width / 2, plan.height / 2, 1, ZoFloat, 0));
}

void MakeReducedGrey(const ZoImage& frame, const FramePlan& plan, GreyWorkImages& work,
                     ZoImage& reduced) {
  ZoImage& full_grey = *work.full_grey;
  // A frame larger than the plan is cut off at the right and bottom.
  const int width = Smaller(frame.width, full_grey.width);
  const int height = Smaller(frame.height, full_grey.height);
  if (width != full_grey.width || height != full_grey.height) {
    // The work image may still hold an earlier frame's grey, which would show outside a smaller
    // frame. A frame that covers the image overwrites it all and needs no clearing.
    const float transparent = 0.0f;
    full_grey.Fill(&transparent);
  }
  // Shares the work image's memory and row stride, so the mapped rows land in its top left corner.
  ZoImage covered(full_grey.data, width, height, full_grey.row_stride, 1, ZoFloat, 0);
  if (plan.older_host) {
    Luminance luminance;
    covered.MapFrom(frame, luminance);
  } else {
    PremultipliedLuminance luminance;
    covered.MapFrom(frame, luminance);
  }
  if (work.half_grey == nullptr) {
    ReduceByTwoFrom(full_grey, reduced);
  } else {
    // 1920 x 1080 passes through 960 x 540 to reach 480 x 270.
    ReduceByTwoFrom(full_grey, *work.half_grey);
    ReduceByTwoFrom(*work.half_grey, reduced);
  }
}
