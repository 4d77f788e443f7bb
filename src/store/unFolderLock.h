// The lock that keeps two copies of the program from working on one folder's
// article file at once: held by a load while it makes and reads the scratch
// copy, and by a save from its check for a change on disk to its rename.
#pragma once

#include <filesystem>

#include "unFileOps.h"

namespace kz {

// An exclusive flock on the folder itself, so no file is added for it. Where
// the folder cannot be opened or locked (a file system without locks), the
// work goes on unlocked: the lock protects against the program's own copies,
// and refusing to load or save for its sake would lose more than it guards.
class TFolderLock {
  public:
    TFolderLock(TFileOps& Ops, const std::filesystem::path& Folder);
    ~TFolderLock();
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

  private:
    TFileOps& Ops_;
    int Fd_ = -1;
};

}  // namespace kz
