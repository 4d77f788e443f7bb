#include "unOwnFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kz {

TOwnFile OpenOwnFile(TFile& File, std::uint64_t MaxSize) {
    using TWhy = TOwnRefusal::TKind;
    TOwnFile Result;
    if (!File.Open(O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)) {
        if (errno == ENOENT) return Result;
        Result.Kind = TOwnFile::TKind::Refused;
        Result.Error = errno;
        Result.Refusal = {errno == ELOOP ? TWhy::SymbolicLink : TWhy::CannotOpen, errno};
        return Result;
    }
    Result.Kind = TOwnFile::TKind::Refused;
    TFileOps& Ops = File.Ops();
    if (Ops.Fstat(File.Fd(), &Result.Info) != 0)
        Result.Refusal = {TWhy::CannotRead, errno};
    else if (!S_ISREG(Result.Info.st_mode))
        Result.Refusal.Kind = TWhy::NotRegular;
    else if (Result.Info.st_uid != Ops.UserId())
        Result.Refusal.Kind = TWhy::OtherUser;
    else if (Result.Info.st_nlink != 1)
        Result.Refusal.Kind = TWhy::OtherLinks;
    else if (static_cast<std::uint64_t>(Result.Info.st_size) > MaxSize)
        Result.Refusal = {TWhy::TooLarge, 0, static_cast<std::uint64_t>(Result.Info.st_size)};
    else
        Result.Kind = TOwnFile::TKind::Opened;
    if (Result.Kind != TOwnFile::TKind::Opened) Ops.Close(File.Release());
    return Result;
}

void MakePrivateLike(TFileOps& Ops, int Fd, const struct stat* Articles) {
    if (!Articles) return;
    mode_t Mode = (Articles->st_mode & 0666) | S_IRUSR | S_IWUSR;
    struct stat Made {};
    if (Ops.Fstat(Fd, &Made) != 0) return;  // it stays 0600
    if (Made.st_gid != Articles->st_gid) Mode &= ~static_cast<mode_t>(S_IRWXG);
    if ((Made.st_mode & 07777) != Mode) Ops.Fchmod(Fd, Mode);
}

}  // namespace kz
