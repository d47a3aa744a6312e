// The editors' exports with parallel processing on (four workers), as each one
// renders: melt on the project the editor saves, here written by the test in the
// editor's shape. Kdenlive applies the filter tavrin_motion_blur_file (the neighbours
// read from the file), Shotcut the link. Every frame equals tavrin-blur's frame
// of the whole clip byte for byte, from the timeline's in point on (a YUV clip
// through the link's own conversion, as tavrin-blur's reader converts it).
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/mlt/editor_projects.h"
#include "tests/mlt/melt_link_fixture.h"

namespace {

enum class Editor { kKdenlive, kShotcut };

struct ProjectCase {
  std::string name;
  Editor editor;
  std::string look;
  int in;
  std::string pixel_format = "bgra";  // the clip's
};

void PrintTo(const ProjectCase& c, std::ostream* os) { *os << c.name; }

class EditorProjectTest : public MeltLinkTest, public testing::WithParamInterface<ProjectCase> {};

TEST_P(EditorProjectTest, ParallelExportEqualsTavrinBlur) {
  const ProjectCase& c = GetParam();
  constexpr int kFrames = 36;
  const std::string clip = WriteClip(kFrames, "25", c.pixel_format);
  const std::vector<HostFrame> expected = RenderWithTool(clip, c.look);
  ASSERT_EQ(expected.size(), static_cast<size_t>(kFrames));

  const ProjectClip project{clip, kWidth, kHeight, kFrames, c.in, c.look, 2.0};
  const std::string path = folder_ / "project.mlt";
  std::ofstream(path) << (c.editor == Editor::kKdenlive ? KdenliveProject(project)
                                                         : ShotcutProject(project));
  const std::vector<HostFrame> exported = RunMelt({path}, {"real_time=-4"});
  EXPECT_EQ(CompareClips(std::vector<HostFrame>(expected.begin() + c.in, expected.end()), exported),
            "");
  EXPECT_NE(expected[c.in], NumberedFrame(kWidth, kHeight, c.in)) << "nothing was blurred";
}

INSTANTIATE_TEST_SUITE_P(
    Exports, EditorProjectTest,
    testing::Values(ProjectCase{"KdenliveClassic", Editor::kKdenlive, "classic", 0},
                    ProjectCase{"KdenliveRefinedFromThirty", Editor::kKdenlive, "refined", 30},
                    ProjectCase{"ShotcutClassicFromThirty", Editor::kShotcut, "classic", 30},
                    ProjectCase{"ShotcutRefined", Editor::kShotcut, "refined", 0},
                    ProjectCase{"ShotcutClassicYuv420", Editor::kShotcut, "classic", 0, "yuv420p"}),
    [](const testing::TestParamInfo<ProjectCase>& info) { return info.param.name; });

}  // namespace
