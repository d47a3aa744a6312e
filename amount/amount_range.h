// The range and default of "Amount of Blur", for every client: the host's
// slider, tavrin-blur's --amount, the frei0r parameter and the Python module.
#pragma once

#include <string>

constexpr double kAmountMin = 0.0;
constexpr double kAmountMax = 10.0;
constexpr double kAmountDefault = 1.0;

// Whether `amount` lies in kAmountMin .. kAmountMax (NaN does not).
bool IsAmountInRange(double amount);

// An amount as messages and help texts write it: "1", "0.5"; the range: "0 to 10".
std::string AmountText(double amount);
std::string AmountRangeText();
