// The words of what the store found: why a load left lines unread and what
// else its log line tells, an in-place save cut short, why a file on disk
// was not merged or a conflict copy not taken, and what a file beside the
// articles is when it is not this user's own. The store gives the findings
// as values; these are the sentences the log and the boxes show.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "unFileOps.h"
#include "unOwnFile.h"
#include "unReading.h"
#include "unStore.h"

namespace kz {

// The message of an error the store raised, for the log and the boxes: the
// error's own message, or for one that carries a file or a process (a link
// refused, a lock that stayed busy) the sentence that names them.
std::string StoreErrorText(const std::exception& Error);

// Who holds a lock: "process 123 ("name") of user "ann"", or "another
// process" when the system does not tell.
std::string LockHolderText(const std::optional<TLockHolder>& Holder);

// What a file is instead of this user's own, after its quoted name:
// "belongs to another user", "is a symbolic link", ...
std::string OwnFileWhy(const TOwnRefusal& Refusal);

// Why a file is not one a writer left whole: "it is empty", "the count is
// larger than the articles present", ...
std::string NotWholeText(const TNotWhole& NotWhole);

// Why another program's file was not taken: "it is not a regular file",
// "it shares no article with the file this window loaded", an error's
// message, ...; empty when it was taken.
std::string NotTakenText(const TNotTaken& Why);

// Why the load left stored lines unread, one line for the log; empty when
// it left none.
std::string LoadProblemText(const TLoadResult& Result);

// What else the load's log line tells, its notices in order, "; " between
// them; empty when there is none.
std::string LoadNoticeText(const TLoadResult& Result);

// What the user must be told in a box as well as the log: an in-place save
// was cut short and the copy of what the file held is gone; empty otherwise.
std::string LoadWarningText(const TLoadResult& Result);

}  // namespace kz
