// Files that a run makes or locks beside its outputs, opened by name inside their
// folder, which is opened once, and never through a link: in a folder that others
// can write, a symbolic link, a named pipe or another file's second name planted
// at a lock's or temporary's name must not make a run write anything outside its
// outputs. The folder's own path is followed as the user named it.
#pragma once

#include <string>

// A path's folder ("." for a bare name) and its last part.
struct FolderAndName {
  std::string folder;
  std::string name;
};
FolderAndName SplitFolderAndName(const std::string& path);

// A folder's descriptor for the *at calls on the names in it (O_PATH |
// O_DIRECTORY | O_CLOEXEC, so that a folder that may be written but not listed
// still serves), or -1 with errno set.
int OpenFolder(const std::string& folder);

// A folder held open (OpenFolder), closed with the object.
class FolderHandle {
 public:
  FolderHandle() = default;
  // Throws CliError ("cannot write LABEL: ...") when the folder cannot be opened;
  // `label` is as messages show it (ShownName).
  FolderHandle(const std::string& folder, const std::string& label);
  ~FolderHandle();
  FolderHandle(FolderHandle&& other) noexcept;
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  // -1 when not open.
  int descriptor() const { return descriptor_; }

 private:
  int descriptor_ = -1;
};

// Why the entry `name` in the folder open at `folder` must not be opened: "is a
// symbolic link", "is a folder", "is a named pipe", "is not a regular file", or
// "has other names (hard links)"; "" for a regular file with one name, or when
// there is nothing there.
std::string UnsafeEntryReason(int folder, const std::string& name);

// Opens the regular file `name` in the folder open at `folder` with `flags`
// (O_RDWR, O_CREAT, O_EXCL, ...; mode 0644 for a new file), adding O_NOFOLLOW,
// O_CLOEXEC and O_NOCTTY; a named pipe there does not block the open. Returns the
// descriptor, or -1 with errno set: ELOOP for a link, EINVAL for anything else
// that is no regular file with one name (opened, looked at and closed again).
int OpenRegularFileAt(int folder, const std::string& name, int flags);

// OpenRegularFileAt, throwing CliError (status 1) on failure: "cannot write LABEL:
// SHOWN is a symbolic link; remove it or choose another output" where the name
// holds something unsafe (`label` and `shown` as messages show them: ShownName), else
// "cannot write LABEL: " and the system's reason.
int OpenRegularFileOrThrow(int folder, const std::string& name, int flags,
                           const std::string& label, const std::string& shown);
