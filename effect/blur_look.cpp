/*
 * Keeps the looks in one constant table and answers every query by scanning it or handing it out.
 * The position of an entry carries meaning: the first is the default, and lists of names follow
 * table order. Returned references and name pointers refer to the table itself, so callers neither
 * own nor free them.
 */
#include "effect/blur_look.h"

#include <stdexcept>

namespace {

const std::vector<LookTraits> kLooks = {
    {BlurLook::kClassic, "classic", false, LookField::kFlowAgainstComparisonFrame,
     LookFlow::kLucasKanade, LookBlur::kEndToEnd, true, false},
    {BlurLook::kRefined, "refined", true, LookField::kMotionAtFrame,
     LookFlow::kDenseInverseSearch, LookBlur::kMidpoints, false, true},
};

}  // namespace

const std::vector<LookTraits>& AllLooks() { return kLooks; }

const LookTraits& TraitsOf(BlurLook look) {
  for (const LookTraits& traits : kLooks) {
    if (traits.look == look) return traits;
  }
  // Reached only for an enum value without a table entry, such as a new look not yet added above.
  throw std::invalid_argument("TraitsOf: a look the table does not hold");
}

const char* LookName(BlurLook look) { return TraitsOf(look).name; }

bool ParseLook(const std::string& name, BlurLook* look) {
  for (const LookTraits& traits : kLooks) {
    if (name == traits.name) {
      *look = traits.look;
      return true;
    }
  }
  return false;
}

std::vector<std::string> LookNames() {
  std::vector<std::string> names;
  for (const LookTraits& traits : kLooks) names.push_back(traits.name);
  return names;
}

std::string JoinedLookNames(const std::string& quote, const std::string& between,
                            const std::string& before_last,
                            const std::string& default_mark, bool (*keep)(const LookTraits&)) {
  std::vector<std::string> parts;
  for (const LookTraits& traits : kLooks) {
    if (keep != nullptr && !keep(traits)) continue;
    std::string part = quote + traits.name + quote;
    // Compared by address, so the mark belongs to the table's first entry; if `keep` drops that
    // entry, no name is marked.
    if (&traits == &kLooks.front()) part += default_mark;
    parts.push_back(part);
  }
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Two names get only `before_last` ("a or b"); `between` first appears with three ("a, b or
    // c").
    if (i > 0) text += i + 1 == parts.size() ? before_last : between;
    text += parts[i];
  }
  return text;
}

int64_t FramesAfter(BlurLook look) { return TraitsOf(look).waits_for_next ? 1 : 0; }
