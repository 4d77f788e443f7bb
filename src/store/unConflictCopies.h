// The copies of "Articles.txt" that file-sync tools leave beside it when the
// file changed on two machines at once: read at the start as the file is
// read, their articles that the collection lacks added at its end, and each
// copy then kept under the next backup name, so that it is added only once.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "unArticleCollection.h"
#include "unJournalRecords.h"
#include "unStore.h"

namespace kz {

// Whether Name, a file's name in the folder, is a sync tool's conflict copy
// of "Articles.txt" (syncthing's, unison's, Dropbox's or Nextcloud's naming).
bool IsConflictCopyName(std::string_view Name);

// The conflict copies beside the article file of Store, in the order of
// their names. Raises EStoreError when the folder cannot be listed.
std::vector<std::filesystem::path> ConflictCopyPaths(const TArticleStore& Store);

// What the start did with one conflict copy.
struct TConflictCopy {
    enum class TKind {
        Merged,      // read whole: its articles the collection lacked were added
        NotWhole,    // cut short, or not a collection: left as it is, unmerged
        Unreadable,  // could not be opened or read: left as it is, unmerged
    };
    std::filesystem::path Path;
    TKind Kind = TKind::Merged;
    TNotTaken Problem;  // NotWhole, Unreadable: why
    // Merged: the articles added, the index of the first, and those it held
    // that the collection held already.
    std::size_t Added = 0, FirstAdded = 0, AlreadyPresent = 0;
    // Merged: the backup name it was kept under; empty when it stays where it
    // is (the added articles could not be made durable, or it could not be
    // moved: KeepProblem), to be read again at the next start.
    std::filesystem::path KeptAs;
    std::string KeepProblem;
};

// Merges each conflict copy of the folder of Store into Articles, in the
// order of their names: the articles of a copy read whole that Articles does
// not hold, byte for byte, are appended, none twice (AppendMissing). Keep is
// given the appends (as "Ok" would store them) to make them durable before
// the copy is moved to Store's next backup name, and says whether it did.
std::vector<TConflictCopy> MergeConflictCopies(
    const TArticleStore& Store, TCollection& Articles,
    const std::function<bool(const std::vector<TStoredChange>&)>& Keep);

}  // namespace kz
