#include "frei0r/filter_parameters.h"

#include <cmath>

bool DescribeParameter(int index, f0r_param_info_t* info) {
  switch (index) {
    case kAmountOfBlur:
      info->name = "Amount of Blur";
      info->type = F0R_PARAM_DOUBLE;
      info->explanation =
          "Length of the blur along each pixel's motion: 0 to 1 stands for an amount of 0 to "
          "10, so 0.1 is an amount of 1 (the default)";
      return true;
    case kHighQuality:
      info->name = "High Quality";
      info->type = F0R_PARAM_BOOL;
      info->explanation =
          "Measure the motion at half the frame size and sample the source bilinearly "
          "(off: a quarter of the size, nearest samples)";
      return true;
    default:
      return false;
  }
}

void SetParameter(FilterParameters& parameters, int index, double value) {
  switch (index) {
    case kAmountOfBlur:
      parameters.amount_parameter = std::isnan(value) ? 0.0 : std::fmin(std::fmax(value, 0.0), 1.0);
      break;
    case kHighQuality:
      parameters.high_quality = value >= 0.5;
      break;
    default:
      break;
  }
}

double GetParameter(const FilterParameters& parameters, int index) {
  switch (index) {
    case kAmountOfBlur:
      return parameters.amount_parameter;
    case kHighQuality:
      return parameters.high_quality ? 1.0 : 0.0;
    default:
      return 0.0;
  }
}
