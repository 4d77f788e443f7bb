#include "unInPlaceSave.h"

#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <string_view>

#include "unBackups.h"
#include "unDurable.h"
#include "unErrors.h"
#include "unFormat.h"
#include "unLines.h"
#include "unOwnFile.h"

namespace kz {

namespace fs = std::filesystem;

namespace {

// The first line of the mark.
constexpr std::string_view MarkHeading = "KZ in-place save";
// A mark holds its heading, a file name and two numbers: a longer file is not one.
constexpr std::uint64_t MaxMarkSize = 4096;

// Hashes what it is given and keeps none of it.
class TNullSink : public TBlockSink {
  public:
    void Put(std::string& Block) override { Block.clear(); }
};

}  // namespace

fs::path InPlaceMarkOf(const fs::path& Target) {
    fs::path Mark = Target;
    Mark += ".saving";
    return Mark;
}

TInPlaceSaved SaveInPlace(TFileOps& Ops, const fs::path& Target, bool BackupDue,
                          const TCollection& Articles, std::size_t BlockSize,
                          const std::function<TFingerprint(TFile&)>& Write) {
    // Its other names would keep the old file after a rename; so the file is
    // rewritten in place, and until the new contents are on the disk a copy
    // of the old ones is, under a durable name, with a durable mark naming it
    // and the new contents, so that a start after a cut write takes the old
    // ones back (FinishInPlaceSave). The copy stays only when a backup is due.
    bool Due = BackupDue;
    const fs::path Kept = KeepBackup(Ops, Target, Target, TKeepBy::Copy, BlockSize).Path;
    const fs::path Mark = InPlaceMarkOf(Target);
    TFingerprint Print;
    bool Truncated = false, TheirMark = false;
    try {
        TNullSink Nowhere;
        THashingSink Hashed(Nowhere);
        WriteCollection(Hashed, Articles, BlockSize);
        const TFingerprint New = Hashed.Value();
        try {
            TNewFile MarkFile(Ops, Mark);
            MarkFile.File.Write(std::string(MarkHeading) + "\n" + Kept.filename().string() + "\n" +
                                std::to_string(New.Size) + " " + std::to_string(New.Hash) + "\n");
            MarkFile.Flush();
            MarkFile.File.Close();
            MarkFile.Commit();
        } catch (const EStoreError&) {
            // Another user's file holds the mark's name, in a folder where
            // nobody else may replace it (a sticky one): the save goes on
            // without a mark, and the copy of the old contents stays as a
            // backup that the user is told of, so a cut write loses nothing.
            struct stat Held {};
            if (Ops.Lstat(Mark.c_str(), &Held) != 0 || Held.st_uid == Ops.UserId()) throw;
            Due = TheirMark = true;
        }
        Truncated = true;
        ReplaceInPlace(Ops, Target, [&](TFile& Out) { Print = Write(Out); });
    } catch (...) {
        // The old contents go back from the copy; failing that, the mark
        // stays for the next start, and the copy with it.
        try {
            if (Truncated && !CopyInPlace(Ops, Kept, Target, BlockSize)) RaiseErrno(errno, Kept);
            if (!TheirMark) Ops.Unlink(Mark.c_str());
            Ops.Unlink(Kept.c_str());
            FlushFolder(Ops, Target.parent_path());
        } catch (const EStoreError&) {
        }
        throw;
    }
    // The new contents are on the disk: the mark, and the copy unless it is a
    // due backup, may go. A failure here is not a failed save: a mark left
    // names contents that are the file's now.
    try {
        if (!TheirMark) Ops.Unlink(Mark.c_str());
        if (!Due) Ops.Unlink(Kept.c_str());
        FlushFolder(Ops, Target.parent_path());
    } catch (const EStoreError&) {
    }
    if (!Due) return {std::nullopt, Print};
    return {Kept, Print};
}

std::optional<TInPlaceFinish> FinishInPlaceSave(TFileOps& Ops, const fs::path& Target,
                                                std::size_t BlockSize) {
    using TKind = TInPlaceFinish::TKind;
    TInPlaceFinish Found;
    Found.Target = Target;
    Found.Mark = InPlaceMarkOf(Target);
    const fs::path& Mark = Found.Mark;
    std::string Text;
    {
        // Another user's file of that name, a link or a pipe is no mark of
        // this program: it is neither read nor removed.
        TFile File(Ops, Mark);
        const TOwnFile Own = OpenOwnFile(File, MaxMarkSize);
        if (Own.Kind == TOwnFile::TKind::Absent) return std::nullopt;
        if (Own.Kind == TOwnFile::TKind::Refused) {
            Found.Kind = TKind::MarkRefused;
            Found.Refusal = Own.Refusal;
            return Found;
        }
        char Block[512];
        while (const std::size_t Got = File.Read(Block, sizeof Block)) Text.append(Block, Got);
    }
    std::istringstream Lines(Text);
    std::string Heading, Name;
    TFingerprint New;
    std::getline(Lines, Heading);
    std::getline(Lines, Name);
    Lines >> New.Size >> New.Hash;
    if (Heading != MarkHeading || !Lines || Name.empty() || Name.find('/') != std::string::npos) {
        RemoveDurably(Ops, Mark);  // not a mark this program wrote whole
        return std::nullopt;
    }
    Found.Kept = Target.parent_path() / Name;
    const std::optional<TFingerprint> Now = FingerprintOf(Ops, Target, BlockSize);
    if (Now && *Now == New) {
        // The write got through; only the mark's removal did not.
        RemoveDurably(Ops, Mark);
        return std::nullopt;
    }
    // The copy, too, is taken only when it is this user's own file.
    TFile Copy(Ops, Found.Kept);
    const TOwnFile Own = OpenOwnFile(Copy);
    if (Own.Kind == TOwnFile::TKind::Refused) {
        Found.Kind = TKind::CopyRefused;
        Found.Refusal = Own.Refusal;
        return Found;
    }
    if (Own.Kind == TOwnFile::TKind::Absent && !Now) return std::nullopt;  // nothing to keep
    // What the file holds now is kept before anything is written over it.
    // (Under a name of its own: not that of the copy, which may be gone.)
    Found.Cut =
        KeepBackup(Ops, Target, Target, TKeepBy::Copy, BlockSize, BackupNumber(Target, Name)).Path;
    if (Own.Kind == TOwnFile::TKind::Absent) {
        // The copy of the old contents is gone (removed as if a backup):
        // the file holds what the save wrote before it stopped, no more.
        // The mark names nothing to take back now; the cut file is kept.
        RemoveDurably(Ops, Mark);
        Found.Kind = TKind::CopyGone;
        return Found;
    }
    CopyInPlace(Ops, Copy, Target, BlockSize);
    try {
        RemoveDurably(Ops, Mark);
    } catch (const EStoreError& Error) {
        // The next start finds the same copy and takes it back again.
        Found.MarkKept = Error.what();
    }
    return Found;
}

}  // namespace kz
