// The one check of a file beside "Articles.txt" that the program reads and
// acts on (the in-place save's mark and the copy it names, the journal): in a
// folder that other users may write, such a file is trusted only when it is
// this user's own. It is opened without following a link and without
// waiting (a FIFO must not stop the start), and taken only when it is a
// regular file of this user with one link and no larger than it can be.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <limits>

#include "unFile.h"

namespace kz {

// What a file that is not this user's own is instead (the session words it
// after the file's quoted name: "belongs to another user", ...).
struct TOwnRefusal {
    enum class TKind {
        None,
        SymbolicLink,  // the open met a link
        CannotOpen,    // the open failed with Error
        CannotRead,    // its status could not be read (Error)
        NotRegular,    // a directory, pipe or device
        OtherUser,     // another user's
        OtherLinks,    // it has other hard links
        TooLarge,      // Size bytes, more than this program writes it
    };
    TKind Kind = TKind::None;
    int Error = 0;
    std::uint64_t Size = 0;
};

struct TOwnFile {
    enum class TKind {
        Opened,   // File is open on it, and Info is its status
        Absent,   // there is no file of that name
        Refused,  // there is one, but not this user's own: Refusal says what it is
    };
    TKind Kind = TKind::Absent;
    TOwnRefusal Refusal;
    // The open's errno, when the open itself failed (ELOOP for a link).
    int Error = 0;
    struct stat Info {};
};

// Opens File (its path) for reading, as the check above says. A file that
// cannot be opened for another reason than its absence is Refused too, with
// the system's message.
TOwnFile OpenOwnFile(TFile& File,
                     std::uint64_t MaxSize = std::numeric_limits<std::uint64_t>::max());

// The mode of a file the program makes beside "Articles.txt" (created 0600,
// with the descriptor Fd): Articles' mode (the status of "Articles.txt", or
// null when there is none, which leaves 0600), always readable and writable
// by the user, and without the group's rights when its group is another.
// So no file the program makes is more readable than the articles.
void MakePrivateLike(TFileOps& Ops, int Fd, const struct stat* Articles);

}  // namespace kz
