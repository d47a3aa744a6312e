/*
 * Answers the host's parameter calls by index: one function describes a parameter, one stores a
 * host value and one reads it back. Values stay on the host's 0 to 1 scale here, and
 * FilterParameters::Amount() maps the amount to the effect's range when it is needed.
 */
#include "frei0r/filter_parameters.h"

#include <cmath>
#include <string>

namespace {

// What the parameter's 0 to 1 stands for, from the effect's own range.
const char* AmountExplanation() {
  // Static because the caller keeps only the pointer, so the text must outlive this call; it is
  // built once, on first use.
  static const std::string text =
      "Length of the blur along each pixel's motion: 0 to 1 stands for an amount of " +
      AmountRangeText() + ", so " + AmountText(FilterParameters().amount_parameter) +
      " is an amount of " + AmountText(kAmountDefault) + " (the default)";
  return text.c_str();
}

}  // namespace

bool DescribeParameter(int index, f0r_param_info_t* info) {
  switch (index) {
    case kAmountOfBlur:
      info->name = "Amount of Blur";
      info->type = F0R_PARAM_DOUBLE;
      info->explanation = AmountExplanation();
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
      // 1.7 is stored as 1.0 and -0.2 as 0.0, so Amount() stays between kAmountMin and kAmountMax.
      parameters.amount_parameter = std::isnan(value) ? 0.0 : std::fmin(std::fmax(value, 0.0), 1.0);
      break;
    case kHighQuality:
      // Not a number compares false and so turns the option off.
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
