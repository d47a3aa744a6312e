/*
 * Maps looks to names and back; parsing compares with LookName's own results, so both directions
 * share one exact, case-sensitive spelling.
 */
#include "effect/blur_look.h"

namespace {

constexpr BlurLook kLooks[] = {BlurLook::kClassic, BlurLook::kRefined};

}  // namespace

const char* LookName(BlurLook look) { return look == BlurLook::kRefined ? "refined" : "classic"; }

bool ParseLook(const std::string& name, BlurLook* look) {
  for (BlurLook candidate : kLooks) {
    if (name == LookName(candidate)) {
      *look = candidate;
      return true;
    }
  }
  return false;
}
