#include "unErrors.h"

#include <cerrno>
#include <new>
#include <utility>

namespace kz {

namespace fs = std::filesystem;

namespace {

// The classic code for an errno value, or 0 when none fits.
int ClassicCode(int Errno) {
    switch (Errno) {
        case ENOENT:
            return 2;
        case ENAMETOOLONG:
        case ENOTDIR:
        case ELOOP:
            return 3;
        case EMFILE:
        case ENFILE:
            return 4;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return 5;
        case ENOSPC:
        case EDQUOT:
            return 101;
        default:
            return 0;
    }
}

// The message for an I/O error code: the classic message for 2, 3, 4, 5, 100,
// 101 and 106, otherwise "I/O error <Code>".
std::string InOutErrorMessage(int Code) {
    switch (Code) {
        case 2:
            return "File not found";
        case 3:
            return "Invalid filename";
        case 4:
            return "Too many open files";
        case 5:
            return "File access denied";
        case 100:
            return "Read beyond end of file";
        case 101:
            return "Disk full";
        case 106:
            return "Invalid numeric input";
        default:
            return "I/O error " + std::to_string(Code);
    }
}

}  // namespace

EInOutError::EInOutError(int Code, fs::path Path)
    : EInOutError(Code, InOutErrorMessage(Code), std::move(Path)) {}

EInOutError::EInOutError(int Code, std::string Message, fs::path Path)
    : EStoreError(Message), Code_(Code), Path_(std::move(Path)) {}

// An errno without a classic counterpart keeps its own number in the message,
// even where that number is also a classic code (EIO is 5: "I/O error 5").
EInOutError EInOutError::FromErrno(int Errno, fs::path Path) {
    if (const int Classic = ClassicCode(Errno)) return EInOutError(Classic, std::move(Path));
    return EInOutError(Errno, "I/O error " + std::to_string(Errno), std::move(Path));
}

ELinkRefused::ELinkRefused(fs::path Link)
    : EStoreError("Symbolic link of another user"), Link_(std::move(Link)) {}
EJournalInUse::EJournalInUse() : EStoreError("Journal in use by another window") {}
ELockBusy::ELockBusy(std::filesystem::path Path, std::optional<TLockHolder> Holder)
    : EStoreError("Locked by another process"),
      Path_(std::move(Path)),
      Holder_(std::move(Holder)) {}
ERangeError::ERangeError() : EStoreError("Range check error") {}
EOutOfMemory::EOutOfMemory() : EStoreError("Out of memory") {}
ELoadStopped::ELoadStopped() : EStoreError("Load stopped") {}

void RaiseErrno(int Errno, const fs::path& Path) {
    throw EInOutError::FromErrno(Errno, Path);
}

std::exception_ptr ToStoreError(std::exception_ptr Error) {
    try {
        std::rethrow_exception(Error);
    } catch (const std::bad_alloc&) {
        return std::make_exception_ptr(EOutOfMemory());
    } catch (const std::length_error&) {
        return std::make_exception_ptr(EOutOfMemory());
    } catch (...) {
        return Error;
    }
}

}  // namespace kz
