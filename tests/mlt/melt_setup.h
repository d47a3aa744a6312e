// MLT as the tests run it: its one module folder and one data folder, each a
// copy of the system's made of links, with this build's module and YAML added.
#pragma once

#include <string>

#include "tests/cli/cli_test_support.h"
#include "tests/support/program_run.h"

struct MeltSetup {
  std::string module_dir;
  std::string data_dir;
  ProgramEnvironment Environment() const {
    return {{"MLT_REPOSITORY", module_dir}, {"MLT_DATA", data_dir}};
  }
};

// The system's modules and data under `folder`, with the module `module` and
// the YAML folder `yaml_dir` (copied as <data>/tavrin) added.
MeltSetup MakeMeltSetup(const ScratchFolder& folder, const std::string& module,
                        const std::string& yaml_dir);
