// The filter's two parameters, in frei0r's order and conventions.
#pragma once

// frei0r.h declares the interface without C linkage of its own.
extern "C" {
#include "frei0r.h"
}

enum FilterParameterIndex { kAmountOfBlur = 0, kHighQuality = 1, kFilterParameterCount = 2 };

// frei0r double parameters run from 0 to 1: "Amount of Blur" (0 to 10) is one
// tenth of the parameter, so the parameter 0.1 is an amount of 1.
constexpr double kAmountPerParameterUnit = 10.0;

struct FilterParameters {
  double amount_parameter = 0.1;  // "Amount of Blur" 1
  bool high_quality = true;

  // "Amount of Blur", 0 to 10.
  double Amount() const { return amount_parameter * kAmountPerParameterUnit; }
};

// Name, type and explanation of parameter `index`; false for an index out of range.
bool DescribeParameter(int index, f0r_param_info_t* info);

// Sets parameter `index` from a host value: the amount held to 0..1 (not a number
// as 0), a boolean on from 0.5 up (frei0r's convention). Ignores an index out of
// range.
void SetParameter(FilterParameters& parameters, int index, double value);

// The value of parameter `index` as the host reads it; 0 for an index out of range.
double GetParameter(const FilterParameters& parameters, int index);
