// File identities by device and inode, including files that do not exist yet.
#include "driver/driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace {
// As many symlinks as the system itself follows before it gives up.
constexpr int maxSymlinkSteps = 40;

FileIdentity existing(const struct stat& info) {
  FileIdentity identity;
  identity.kind = S_ISREG(info.st_mode) ? FileIdentity::Kind::regular : FileIdentity::Kind::other;
  identity.device = static_cast<unsigned long long>(info.st_dev);
  identity.inode = static_cast<unsigned long long>(info.st_ino);
  return identity;
}

// The target of the symlink at path, as a path from the working directory.
bool followSymlink(std::string& path) {
  std::vector<char> target(PATH_MAX + 1);
  const ssize_t length = ::readlink(path.c_str(), target.data(), target.size() - 1);
  if (length <= 0) return false;
  const std::string text(target.data(), static_cast<std::size_t>(length));
  if (text[0] == '/') {
    path = text;
  } else {
    const std::size_t slash = path.find_last_of('/');
    path = slash == std::string::npos ? text : path.substr(0, slash + 1) + text;
  }
  return true;
}
}  // namespace

FileIdentity identifyFile(const std::string& path) {
  std::string name = path;
  for (int step = 0; step <= maxSymlinkSteps; ++step) {
    struct stat info {};
    if (::stat(name.c_str(), &info) == 0) return existing(info);
    struct stat link {};
    if (::lstat(name.c_str(), &link) == 0) {
      // A symlink whose target does not exist: opening it creates the target.
      if (!S_ISLNK(link.st_mode) || !followSymlink(name)) return {};
      continue;
    }
    // Nothing is there: the file would be created in the folder the name's
    // last slash leads to.
    const std::size_t slash = name.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    struct stat folderInfo {};
    if (base.empty() || base == "." || base == ".." || ::stat(folder.c_str(), &folderInfo) != 0 ||
        !S_ISDIR(folderInfo.st_mode)) {
      return {};
    }
    FileIdentity identity = existing(folderInfo);
    identity.kind = FileIdentity::Kind::missing;
    identity.name = base;
    return identity;
  }
  return {};
}

bool isSameFile(const FileIdentity& a, const FileIdentity& b) {
  if (a.kind != b.kind || a.device != b.device || a.inode != b.inode) return false;
  if (a.kind == FileIdentity::Kind::regular) return true;
  return a.kind == FileIdentity::Kind::missing && a.name == b.name;
}
