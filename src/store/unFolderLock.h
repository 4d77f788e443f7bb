// The lock that keeps two copies of the program from working on one article
// file at once: held by a load while it makes and reads the scratch copy, and
// by a save from its check for a change on disk to its rename.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "unFileOps.h"

namespace kz {

// Exclusive flocks on the folder itself (so no file is added for it), which
// also guards the scratch copy and the names made beside the file, and then on
// the article file, so that windows on hard links to one file from two
// folders wait for each other too. Where the folder or the file cannot be
// opened or locked (a file system without locks), the work goes on unlocked:
// the lock protects against the program's own copies, and refusing to load or
// save for its sake would lose more than it guards.
//
// Anyone who can read the folder can hold its lock, for as long as they like:
// it is never waited for without bound. It is tried without blocking, again
// and again, for at most Patience; then Busy() tells that another process
// held it all that time, and Holder() which one, and nothing is locked.
class TFolderLock {
  public:
    // File is the article file (links resolved): locked too when it is a
    // regular file there; empty for the folder's lock alone.
    TFolderLock(TFileOps& Ops, const std::filesystem::path& Folder,
                const std::filesystem::path& File = {},
                std::chrono::milliseconds Patience = std::chrono::seconds(2));
    ~TFolderLock();
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

    // Another process held the lock for all of Patience; nothing is locked.
    bool Busy() const { return Busy_; }
    // Who held it; none when the system does not tell.
    const std::optional<TLockHolder>& Holder() const { return Holder_; }

  private:
    // Takes Fd's lock, trying until Deadline; false when it stayed busy.
    bool Take(int Fd, std::chrono::steady_clock::time_point Deadline);
    void Release();

    TFileOps& Ops_;
    int FolderFd_ = -1, FileFd_ = -1;
    bool Busy_ = false;
    std::optional<TLockHolder> Holder_;
};

}  // namespace kz
