// What a file name leads to, so that two names of one file are told apart
// from two files, whatever their spelling.
#pragma once

#include <string>

// The file that opening path for writing would reach: an existing file by
// its device and inode; a file that does not exist yet (a dangling symlink
// followed to its target) by the device and inode of the folder it would be
// created in, and its name there.
struct FileIdentity {
  enum class Kind {
    unknown,  // the name leads nowhere that could be created or opened
    regular,  // an existing regular file
    other,    // an existing directory, device, pipe or socket
    missing,  // a file that opening would create
  };
  Kind kind = Kind::unknown;
  unsigned long long device = 0;
  unsigned long long inode = 0;  // of the file, or of the folder for missing
  std::string name;              // the new file's name in that folder (missing only)
};

FileIdentity identifyFile(const std::string& path);

// Whether writing one would change the other: both regular and one file, or
// both missing and to be created as the same name in the same folder.
// Directories, devices and pipes never count as the same file.
bool isSameFile(const FileIdentity& a, const FileIdentity& b);
