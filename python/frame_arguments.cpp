/*
 * Turns Python objects into strided views or copied motion fields, raising a Python exception
 * before a sample is read. A frame goes through CheckFrame, which settles type, dtype, shape and
 * size in that order and then describes the memory with ViewOf. A field is recognised by
 * IsFieldShaped and then matched against the frame's plan by CheckField. Views borrow numpy's
 * memory, so the arrays must outlive them, while field values are owned copies.
 */
#include "python/frame_arguments.h"

#include <climits>
#include <cstring>
#include <optional>

namespace py = pybind11;

namespace {

// Keeps every stride and size the core computes inside its int range: an 8-bit
// frame has 4 bytes a pixel, a deep one 16.
py::ssize_t MaxSide(SampleKind kind) { return IsDeep(kind) ? INT_MAX / 32 : INT_MAX / 8; }

constexpr const char* kKindsText = "uint8, uint16 or float32";

// Spelled as Python prints a shape tuple: one dimension keeps its trailing comma, so 5 elements
// give "(5,)", and no dimension gives "()".
std::string ShapeText(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t i = 0; i < array.ndim(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(array.shape(i));
  }
  return text + (array.ndim() == 1 ? ",)" : ")");
}

std::string TypeName(const py::handle& object) {
  return py::str(py::type::handle_of(object).attr("__name__"));
}

// Tests for an equivalent dtype without converting, so float64 or byte-swapped samples give no
// kind instead of being misread.
std::optional<SampleKind> KindOf(const py::handle& object) {
  if (py::isinstance<py::array_t<uint8_t>>(object)) return SampleKind::kUInt8;
  if (py::isinstance<py::array_t<uint16_t>>(object)) return SampleKind::kUInt16;
  if (py::isinstance<py::array_t<float>>(object)) return SampleKind::kFloat32;
  return std::nullopt;
}

std::string SizeText(int height, int width) {
  return std::to_string(height) + " x " + std::to_string(width);
}

// Runs before the sides are narrowed to int. With an INT_MAX of 2147483647 an 8-bit side may reach
// 268435455, whose row of 4-byte pixels takes 1073741820 bytes; a deep side may reach 67108863.
void CheckHasPixels(const py::array& array, const char* name, SampleKind kind) {
  if (array.shape(0) < 1 || array.shape(1) < 1) {
    throw py::value_error(std::string(name) + " has no pixels (shape " + ShapeText(array) + ")");
  }
  if (array.shape(0) > MaxSide(kind) || array.shape(1) > MaxSide(kind)) {
    throw py::value_error(std::string(name) + " is too large (shape " + ShapeText(array) + ")");
  }
}

}  // namespace

const char* KindName(SampleKind kind) {
  switch (kind) {
    case SampleKind::kUInt16: return "uint16";
    case SampleKind::kFloat32: return "float32";
    case SampleKind::kUInt8: break;
  }
  return "uint8";
}

// Needs three dimensions and sides that fit in int, as the casts do not check. The const is
// dropped because one view type serves both reading arguments and writing results.
FrameView ViewOf(const py::array& array, SampleKind kind) {
  FrameView view;
  view.data = static_cast<uint8_t*>(const_cast<void*>(array.data()));
  view.kind = kind;
  view.height = static_cast<int>(array.shape(0));
  view.width = static_cast<int>(array.shape(1));
  view.channels = static_cast<int>(array.shape(2));
  view.row_step = array.strides(0);
  view.pixel_step = array.strides(1);
  view.channel_step = array.strides(2);
  return view;
}

FrameView CheckFrame(const py::handle& object, const char* name) {
  if (!py::isinstance<py::array>(object)) {
    throw py::type_error(std::string(name) + " must be a numpy array of " + kKindsText + ", not " +
                         TypeName(object));
  }
  const py::array array = py::reinterpret_borrow<py::array>(object);
  const std::optional<SampleKind> kind = KindOf(object);
  if (!kind) {
    throw py::type_error(std::string(name) + " must have dtype " + kKindsText + ", not " +
                         std::string(py::str(array.dtype())));
  }
  // The dimension count is tested first, so (480, 640) is refused without asking for a third side.
  if (array.ndim() != 3 || (array.shape(2) != 3 && array.shape(2) != 4)) {
    throw py::value_error(std::string(name) +
                          " must be H x W x 4 (RGBA) or H x W x 3 (RGB), not shape " +
                          ShapeText(array));
  }
  CheckHasPixels(array, name, *kind);
  return ViewOf(array, *kind);
}

// Ignores the dtype, so a uint8 array of H x W x 2 still gets CheckField's message about fields.
// None is no array and gives false.
bool IsFieldShaped(const py::handle& object) {
  if (!py::isinstance<py::array>(object)) return false;
  const py::array array = py::reinterpret_borrow<py::array>(object);
  return array.ndim() == 3 && array.shape(2) == 2;
}

// Relies on IsFieldShaped having passed: the channel count of 2 is not tested again here.
FlowValues CheckField(const py::handle& object, const char* name, const FramePlan& plan) {
  const py::array array = py::reinterpret_borrow<py::array>(object);
  if (!py::isinstance<py::array_t<float>>(object)) {
    throw py::type_error(std::string(name) + " as a field (H x W x 2) must have dtype float32, not " +
                         std::string(py::str(array.dtype())));
  }
  const bool frame_size = array.shape(0) == plan.height && array.shape(1) == plan.width;
  const bool flow_size = array.shape(0) == plan.flow_height && array.shape(1) == plan.flow_width;
  if (!frame_size && !flow_size) {
    throw py::value_error(std::string(name) + " as a field must be " +
                          SizeText(plan.height, plan.width) + " x 2 (the frame's size) or " +
                          SizeText(plan.flow_height, plan.flow_width) +
                          " x 2 (the flow's), not shape " + ShapeText(array));
  }
  const FrameView view = ViewOf(array, SampleKind::kFloat32);
  FlowValues values;
  values.width = view.width;
  values.height = view.height;
  values.uv.resize(2u * static_cast<size_t>(view.width) * static_cast<size_t>(view.height));
  float* out = values.uv.data();
  for (int y = 0; y < view.height; ++y) {
    for (int x = 0; x < view.width; ++x) {
      // Copied with memcpy because a strided float need not be aligned. u and v land side by side,
      // so in a field 4 wide row 1 starts at uv[8].
      for (int c = 0; c < 2; ++c) std::memcpy(out++, view.Element(y, x, c), sizeof(float));
    }
  }
  return values;
}

// Channels are not compared, so an RGB frame may go with an RGBA one.
void CheckSameSize(const FrameView& a, const char* a_name, const FrameView& b, const char* b_name) {
  if (a.width == b.width && a.height == b.height) return;
  throw py::value_error(std::string(a_name) + " is " + SizeText(a.height, a.width) +
                        " (height x width) but " + b_name + " is " + SizeText(b.height, b.width));
}

void CheckSameKind(const FrameView& a, const char* a_name, const FrameView& b, const char* b_name) {
  if (a.kind == b.kind) return;
  throw py::type_error(std::string(b_name) + " has dtype " + KindName(b.kind) + " but " + a_name +
                       " has " + KindName(a.kind) + ": frames blurred together share one dtype");
}

// The samples start uninitialised, so the caller must write every element before handing the array
// out.
py::array NewFrameLike(const FrameView& like) {
  const std::vector<py::ssize_t> shape = {static_cast<py::ssize_t>(like.height),
                                          static_cast<py::ssize_t>(like.width),
                                          static_cast<py::ssize_t>(like.channels)};
  switch (like.kind) {
    case SampleKind::kUInt16: return py::array_t<uint16_t>(shape);
    case SampleKind::kFloat32: return py::array_t<float>(shape);
    case SampleKind::kUInt8: break;
  }
  return py::array_t<uint8_t>(shape);
}
