// The save of a file with other hard links, whose links a rename would cut:
// the file is rewritten in place, and until the new contents are on the disk
// a copy of the old ones is, under a backup name, with a durable mark naming
// the copy and the new contents' fingerprint; a start after a cut write
// takes the old contents back from the copy (FinishInPlaceSave).
//
// The mark, "NAME.saving" beside the file, holds three lines: "KZ in-place
// save", the copy's name in the same folder, and the new contents' size and
// hash ("123 456").
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "unArticleCollection.h"
#include "unFile.h"
#include "unFileOps.h"
#include "unFingerprint.h"
#include "unOwnFile.h"

namespace kz {

// The mark an in-place save of Target keeps while it rewrites it.
std::filesystem::path InPlaceMarkOf(const std::filesystem::path& Target);

// What an in-place save did.
struct TInPlaceSaved {
    // The copy of the old contents, kept as a backup when one was due (or
    // when the mark could not be written); none when it was removed.
    std::optional<std::filesystem::path> Backup;
    // What the file holds now.
    TFingerprint Print;
};

// Writes Articles over the contents of Target (status Old) in place, Write
// writing them to the file it is given and returning their fingerprint.
// BackupDue keeps the copy of the old contents as a backup. Raises
// EStoreError, the old contents then back in the file where they could be
// taken back, else with the mark and the copy left for the next start.
TInPlaceSaved SaveInPlace(TFileOps& Ops, const std::filesystem::path& Target, bool BackupDue,
                          const TCollection& Articles, std::size_t BlockSize,
                          const std::function<TFingerprint(TFile&)>& Write);

// What the start found of an in-place save of Target cut short, and did.
struct TInPlaceFinish {
    enum class TKind {
        MarkRefused,  // the Mark is not this user's own (Refusal): left as it is, unread
        CopyRefused,  // the copy Kept it names is not (Refusal): neither was acted on
        CopyGone,     // the copy Kept is gone: the file as the save left it was kept as Cut
        TakenBack,    // the articles were taken back from Kept; the file was kept as Cut
    };
    TKind Kind = TKind::TakenBack;
    std::filesystem::path Target, Mark, Kept, Cut;
    TOwnRefusal Refusal;
    // TakenBack: why the mark could not be removed (the error's message), if so.
    std::string MarkKept;
};

// After an in-place save of Target cut short (its mark is there and the
// file is not the new contents): keeps what the file holds now as a
// backup, takes the old contents back from the copy, in place, and
// removes the mark. What it found when it did, or when the mark or its
// copy is not this user's own (then neither is acted on), or when the copy
// is gone (the user is then told in a box too).
std::optional<TInPlaceFinish> FinishInPlaceSave(TFileOps& Ops, const std::filesystem::path& Target,
                                                std::size_t BlockSize);

}  // namespace kz
