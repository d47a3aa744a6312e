#include "cli/guard/output_guard.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

#include "cli/base/cli_error.h"
#include "cli/base/standard_stream.h"
#include "cli/media/demo_shot.h"
#include "cli/media/image_encoder.h"
#include "cli/media/video_writer.h"
#include "cli/output/atomic_output.h"
#include "cli/output/file_extension.h"
#include "cli/output/output_lock.h"
#include "cli/output/sequence_pattern.h"
#include "hostkit/shown_name.h"

namespace {

namespace fs = std::filesystem;

// The rule the reader uses: a name that exists is a file, else a pattern may be
// a sequence.
bool InputIsSequence(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) != 0 && ParseSequencePattern(path).has_value();
}

// The rule the writers use: a pattern is a sequence.
bool OutputIsSequence(const std::string& path) { return ParseSequencePattern(path).has_value(); }

// Whether the process may still be running (it exists, perhaps as another user's).
bool ProcessMayLive(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

// Whether a temporary was left by a run that has ended: one of this machine (or
// of an earlier version, whose names carry no host) whose process is gone. The
// process id of another machine's run says nothing here.
bool LeftByEndedRun(const TemporaryName& temporary) {
  if (!temporary.host.empty() && temporary.host != ThisHostName()) return false;
  if (temporary.pid == getpid()) return false;
  return !ProcessMayLive(temporary.pid);
}

int64_t SaturatingSum(int64_t a, int64_t b) {
  return b > std::numeric_limits<int64_t>::max() - a ? std::numeric_limits<int64_t>::max()
                                                     : a + b;
}

}  // namespace

FrameSpan FramesWritten(const CliOptions& options) {
  int64_t first_number = 0;
  if (!options.demo && InputIsSequence(options.input)) {
    // The reader's rule; with no frame there, it refuses the input later.
    first_number = LowestFrameNumber(*ParseSequencePattern(options.input)).value_or(0);
  }
  FrameSpan frames;
  frames.first = SaturatingSum(first_number, options.start);
  if (options.count) frames.end = SaturatingSum(frames.first, *options.count);
  return frames;
}

std::string LockPathFor(const FileSet& files) {
  // A pattern's name keeps two sequences of one folder apart; its padding does
  // not ("%d" and "%04d" name the same files from 1000 on).
  std::string name = files.is_sequence()
                         ? files.name_pattern()->prefix + "%d" + files.name_pattern()->suffix
                         : files.name();
  if (name.size() > kTemporaryNameKeep) name.resize(kTemporaryNameKeep);
  return files.folder() + "/." + name + kLockFileEnding;
}

// The files a run reads and the files it writes, each named as messages name it.
void OutputGuard::Collect(const CliOptions& options, std::vector<NamedSet>& inputs,
                          std::vector<NamedSet>& outputs) {
  if (!options.demo && !IsStandardStream(options.input)) {
    inputs.push_back({"INPUT " + ShownName(options.input), FileSet(options.input, InputIsSequence(options.input))});
  }
  if (!options.motion_from.empty() && !IsStandardStream(options.motion_from)) {
    inputs.push_back({"-m " + ShownName(options.motion_from),
                      FileSet(options.motion_from, InputIsSequence(options.motion_from))});
  }
  if (!IsStandardStream(options.output)) {
    outputs.push_back({"OUTPUT " + ShownName(options.output),
                       FileSet(options.output, OutputIsSequence(options.output))});
  }
  if (!options.flow_out.empty()) {
    outputs.push_back({"--flow-out " + ShownName(options.flow_out), FileSet(options.flow_out, true)});
  }
  if (!options.flow_preview.empty()) {
    outputs.push_back({"--flow-preview " + ShownName(options.flow_preview),
                       FileSet(options.flow_preview, true)});
  }
  if (options.demo) {
    const std::string still = BeforeAfterPath(options.output);
    outputs.push_back({"the before-and-after still " + still, FileSet(still, false)});
  }
}

// The usage errors of the outputs: nothing is made before these pass.
void OutputGuard::CheckUsable(const CliOptions& options, const std::vector<NamedSet>& inputs,
                              const std::vector<NamedSet>& outputs) {
  if (IsStandardStream(options.output)) {
    // Any container of --format is written to standard output.
  } else if (OutputIsSequence(options.output)) {
    ImageCodecFor(options.output);
  } else {
    CheckVideoFilePath(options.output);
  }
  if (!options.flow_out.empty() && LowerCaseExtension(options.flow_out) != "flo") {
    throw CliError("--flow-out writes Middlebury .flo files: name them so, e.g. flow/%04d.flo",
                   kExitUsage);
  }
  if (!options.flow_preview.empty()) ImageCodecFor(options.flow_preview);
  CheckDistinct(inputs, outputs);
}

void CheckOutputsUsable(const CliOptions& options) {
  std::vector<OutputGuard::NamedSet> inputs;
  std::vector<OutputGuard::NamedSet> outputs;
  OutputGuard::Collect(options, inputs, outputs);
  OutputGuard::CheckUsable(options, inputs, outputs);
}

std::vector<std::string> ExistingOutputFiles(const CliOptions& options) {
  std::vector<OutputGuard::NamedSet> inputs;
  std::vector<OutputGuard::NamedSet> outputs;
  OutputGuard::Collect(options, inputs, outputs);
  const FrameSpan frames = FramesWritten(options);
  std::vector<std::string> existing;
  for (const OutputGuard::NamedSet& output : outputs) {
    for (const std::string& name : output.files.ExistingNames()) {
      if (output.files.is_sequence()) {
        const std::optional<int64_t> number = FrameNumberOf(*output.files.name_pattern(), name);
        if (!number || !frames.Contains(*number)) continue;
      }
      // Named in the folder as the user wrote it.
      const size_t slash = output.files.text().rfind('/');
      existing.push_back(ShownName(
          slash == std::string::npos ? name : output.files.text().substr(0, slash + 1) + name));
    }
  }
  return existing;
}

OutputGuard::OutputGuard(const CliOptions& options) {
  std::vector<NamedSet> inputs;
  std::vector<NamedSet> outputs;
  Collect(options, inputs, outputs);
  CheckUsable(options, inputs, outputs);

  for (const NamedSet& output : outputs) {
    if (output.files.is_sequence()) MakeFolder(output.files.folder(), output.label);
  }
  const FrameSpan frames = FramesWritten(options);
  for (const NamedSet& output : outputs) {
    struct stat status;
    // A folder that does not exist holds nothing to lock or clean; writing there
    // fails later with its own message.
    if (stat(output.files.folder().c_str(), &status) != 0) continue;
    const std::optional<FrameSpan> locked =
        output.files.is_sequence() ? std::optional<FrameSpan>(frames) : std::nullopt;
    locks_.push_back(std::make_unique<OutputLock>(LockPathFor(output.files), output.label, locked));
    RemoveStaleTemporaries(output.files, *locks_.back());
  }
}

OutputGuard::~OutputGuard() {
  locks_.clear();
  if (keep_folders_) return;
  for (auto folder = made_folders_.rbegin(); folder != made_folders_.rend(); ++folder) {
    rmdir(folder->c_str());  // only while empty
  }
}

void OutputGuard::CheckDistinct(const std::vector<NamedSet>& inputs,
                                const std::vector<NamedSet>& outputs) {
  for (size_t i = 0; i < outputs.size(); ++i) {
    for (const NamedSet& input : inputs) {
      if (Overlap(outputs[i].files, input.files)) {
        throw CliError(outputs[i].label + " would overwrite " + input.label, kExitUsage);
      }
    }
    for (size_t j = 0; j < i; ++j) {
      if (Overlap(outputs[i].files, outputs[j].files)) {
        throw CliError(outputs[i].label + " would overwrite " + outputs[j].label, kExitUsage);
      }
    }
  }
}

void OutputGuard::MakeFolder(const std::string& folder, const std::string& label) {
  std::vector<fs::path> missing;
  std::error_code error;
  for (fs::path path = folder; !path.empty() && !fs::exists(path, error);
       path = path.parent_path()) {
    missing.push_back(path);
    if (path == path.parent_path()) break;
  }
  for (auto path = missing.rbegin(); path != missing.rend(); ++path) {
    if (mkdir(path->c_str(), 0777) != 0 && errno != EEXIST) {
      throw CliError("cannot write " + label + ": cannot make the folder " + ShownName(path->string()) +
                     ": " + std::strerror(errno));
    }
    made_folders_.push_back(path->string());
  }
}

bool OutputGuard::IsOwnLock(const std::string& path) const {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return false;
  for (const std::unique_ptr<OutputLock>& lock : locks_) {
    if (lock->IsFile(status)) return true;
  }
  return false;
}

void OutputGuard::RemoveStaleTemporaries(const FileSet& files, const OutputLock& lock) {
  std::error_code error;
  fs::directory_iterator entries(files.folder(), error);
  if (error) return;
  const std::string lock_ending = kLockFileEnding;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.size() > lock_ending.size() && name[0] == '.' &&
        name.compare(name.size() - lock_ending.size(), lock_ending.size(), lock_ending) == 0) {
      if (!IsOwnLock(entry.path().string())) RemoveUnheldLock(entry.path().string());
      continue;
    }
    const std::optional<TemporaryName> temporary = ParseTemporaryName(name);
    // A name cut short cannot be told apart from another output's: left alone.
    if (!temporary || temporary->name_cut || !files.Names(temporary->final_name)) continue;
    if (!LeftByEndedRun(*temporary)) continue;
    // A frame's temporary only under this run's lock: no other run writes it now.
    if (files.is_sequence()) {
      const std::optional<int64_t> number =
          FrameNumberOf(*files.name_pattern(), temporary->final_name);
      if (!number || !lock.Covers(*number)) continue;
    }
    std::error_code status_error;
    if (entry.is_regular_file(status_error)) unlink(entry.path().c_str());
  }
}
