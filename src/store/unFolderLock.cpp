#include "unFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <thread>

namespace kz {

namespace {

// How long a busy lock is left before it is tried again.
constexpr std::chrono::milliseconds RetryEvery(20);
// How often the file is opened and locked again when it is replaced under the lock.
constexpr int ReplacedTries = 20;

}  // namespace

TFolderLock::TFolderLock(TFileOps& Ops, const std::filesystem::path& Folder,
                         const std::filesystem::path& File, std::chrono::milliseconds Patience)
    : Ops_(Ops) {
    const auto Deadline = std::chrono::steady_clock::now() + Patience;
    const std::filesystem::path Name = Folder.empty() ? "." : Folder;
    FolderFd_ = Ops_.Open(Name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (FolderFd_ >= 0 && !Take(FolderFd_, Deadline)) return;
    if (File.empty()) return;
    for (int Try = 0; Try < ReplacedTries; ++Try) {
        FileFd_ =
            Ops_.Open(File.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
        if (FileFd_ < 0) return;  // none yet: the folder's lock guards its making
        struct stat Locked {};
        if (Ops_.Fstat(FileFd_, &Locked) != 0 || !S_ISREG(Locked.st_mode)) {
            Ops_.Close(FileFd_);
            FileFd_ = -1;
            return;
        }
        if (!Take(FileFd_, Deadline)) return;
        // A save through another folder may have renamed a new file onto the
        // name while this one waited: the lock is the file's the name holds.
        struct stat Now {};
        if (Ops_.Stat(File.c_str(), &Now) != 0 ||
            (Now.st_dev == Locked.st_dev && Now.st_ino == Locked.st_ino))
            return;
        Ops_.Close(FileFd_);
        FileFd_ = -1;
    }
}

bool TFolderLock::Take(int Fd, std::chrono::steady_clock::time_point Deadline) {
    for (;;) {
        if (Ops_.Lock(Fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return true;  // no locks here: unlocked
        if (std::chrono::steady_clock::now() >= Deadline) break;
        std::this_thread::sleep_for(RetryEvery);
    }
    Busy_ = true;
    Holder_ = Ops_.LockHolder(Fd);
    Release();
    return false;
}

void TFolderLock::Release() {
    // Closing the descriptors releases the locks.
    if (FileFd_ >= 0) Ops_.Close(FileFd_);
    if (FolderFd_ >= 0) Ops_.Close(FolderFd_);
    FileFd_ = FolderFd_ = -1;
}

TFolderLock::~TFolderLock() {
    Release();
}

}  // namespace kz
