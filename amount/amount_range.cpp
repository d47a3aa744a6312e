/*
 * Checks amounts against the header's inclusive limits and formats them as text.
 */
#include "amount/amount_range.h"

#include <cstdio>

std::string AmountText(double amount) {
  char text[32];
  // At most six significant digits, which always fit: 1.2345678 gives "1.23457".
  std::snprintf(text, sizeof text, "%g", amount);
  return text;
}

bool IsAmountInRange(double amount) { return amount >= kAmountMin && amount <= kAmountMax; }

std::string AmountRangeText() { return AmountText(kAmountMin) + " to " + AmountText(kAmountMax); }
