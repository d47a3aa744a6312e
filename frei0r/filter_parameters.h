// The filter's two parameters, in frei0r's order and conventions.
#pragma once

// frei0r.h declares the interface without C linkage of its own.
extern "C" {
#include "frei0r.h"
}

#include "amount/amount_range.h"

enum FilterParameterIndex { kAmountOfBlur = 0, kHighQuality = 1, kFilterParameterCount = 2 };

// frei0r double parameters run from 0 to 1, which spans the range of "Amount of
// Blur" (0 to 10): the parameter 0.1 is an amount of 1.
constexpr double kAmountPerParameterUnit = kAmountMax - kAmountMin;

struct FilterParameters {
  double amount_parameter = (kAmountDefault - kAmountMin) / kAmountPerParameterUnit;
  bool high_quality = true;

  // "Amount of Blur", in the effect's range.
  double Amount() const { return kAmountMin + amount_parameter * kAmountPerParameterUnit; }
};

// Name, type and explanation of parameter `index`; false for an index out of range.
bool DescribeParameter(int index, f0r_param_info_t* info);

// Sets parameter `index` from a host value: the amount held to 0..1 (not a number
// as 0), a boolean on from 0.5 up (frei0r's convention). Ignores an index out of
// range.
void SetParameter(FilterParameters& parameters, int index, double value);

// The value of parameter `index` as the host reads it; 0 for an index out of range.
double GetParameter(const FilterParameters& parameters, int index);
