// What stops tavrin-frames, with the message it prints.
#pragma once

#include <stdexcept>

struct FramesError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
