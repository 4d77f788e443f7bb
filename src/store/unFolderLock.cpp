/*
 * Waits in the constructor for an exclusive flock, which the open descriptor then holds until the
 * destructor.
 */
#include "unFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace kz {

TFolderLock::TFolderLock(TFileOps& Ops, const std::filesystem::path& Folder) : Ops_(Ops) {
    // An empty Folder, as parent_path gives for a bare file name, means the current one.
    const std::filesystem::path Name = Folder.empty() ? "." : Folder;
    Fd_ = Ops_.Open(Name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (Fd_ < 0) return;
    int Result;
    do Result = Ops_.Lock(Fd_, LOCK_EX);
    while (Result != 0 && errno == EINTR);
}

TFolderLock::~TFolderLock() {
    // Closing the descriptor releases the lock.
    if (Fd_ >= 0) Ops_.Close(Fd_);
}

}  // namespace kz
