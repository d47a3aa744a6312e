/*
 * Compares the text that ShownName and WithControlsEscaped return with exact expected strings. A
 * name without control characters comes back unchanged, even with quotes or backslashes, while one
 * control character puts the whole name in double quotes and escapes the quotes inside it.
 */
#include "hostkit/shown_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ShownCase {
  std::string name;
  std::string shown;
};

class ShownNameTest : public testing::TestWithParam<ShownCase> {};

TEST_P(ShownNameTest, ShowsPrintableNamesAsTheyAreAndQuotesAndEscapesTheRest) {
  EXPECT_EQ(ShownName(GetParam().name), GetParam().shown);
}

// The NUL case gives its length, 5, because a plain literal would end at the zero. The C1 literal
// is split so that the hex escape does not take in the digits 3 and 1.
INSTANTIATE_TEST_SUITE_P(
    Names, ShownNameTest,
    testing::Values(ShownCase{"out/%04d.png", "out/%04d.png"},
                    ShownCase{"with space \"and\" \\ quotes.mp4", "with space \"and\" \\ quotes.mp4"},
                    ShownCase{"caf\xc3\xa9.mov", "caf\xc3\xa9.mov"},  // UTF-8 letters stay
                    ShownCase{"a\nb.mp4", "\"a\\nb.mp4\""},
                    ShownCase{"\x1b[2J\x1b]0;x\x07.mkv", "\"\\x1b[2J\\x1b]0;x\\x07.mkv\""},
                    ShownCase{"tab\there \"q\"\r", "\"tab\\there \\\"q\\\"\\r\""},
                    ShownCase{"del\x7f", "\"del\\x7f\""},
                    ShownCase{"c1\xc2\x9b" "31m", "\"c1\\xc2\\x9b31m\""},
                    ShownCase{std::string("nul\0x", 5), "\"nul\\x00x\""}));

// A message made elsewhere keeps its wording; only its controls are escaped.
TEST(WithControlsEscaped, EscapesControlsAndLeavesQuotesAlone) {
  EXPECT_EQ(WithControlsEscaped("--fps: '25' is \"fine\""), "--fps: '25' is \"fine\"");
  EXPECT_EQ(WithControlsEscaped("not expected: a\x1b[2J\nb"), "not expected: a\\x1b[2J\\nb");
}

}  // namespace
