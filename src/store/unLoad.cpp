// The load: "Articles.txt" copied without its comments to the scratch copy, and
// the collection read back from that copy, the two passes overlapped in a
// large file.
#include <fcntl.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "unBuilders.h"
#include "unDiskThreads.h"
#include "unErrors.h"
#include "unFile.h"
#include "unFingerprint.h"
#include "unFolderLock.h"
#include "unFormat.h"
#include "unInPlaceSave.h"
#include "unOwnFile.h"
#include "unProgress.h"
#include "unReading.h"
#include "unStore.h"

namespace kz {

namespace fs = std::filesystem;

namespace {

// The blocks of comment-free lines a reading through memory holds between its passes.
constexpr std::size_t PipedBlocks = 4;

// Removes the scratch copy of an earlier load. A large file's blocks take a
// while to free, and that happens when the last reference to it goes: a
// descriptor held across the unlink and closed on a thread of its own lets it
// overlap the load. The destructor waits for it.
class TOldScratch {
  public:
    TOldScratch(TFileOps& Ops, const fs::path& Path, std::uint64_t LargeFrom) {
        const int Fd = Ops.Open(Path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
        Ops.Unlink(Path.c_str());
        if (Fd < 0) return;
        struct stat Info {};
        if (Ops.Fstat(Fd, &Info) == 0 && static_cast<std::uint64_t>(Info.st_size) >= LargeFrom) {
            try {
                Closer_ = std::thread([&Ops, Fd] { Ops.Close(Fd); });
                return;
            } catch (const std::system_error&) {
            }
        }
        Ops.Close(Fd);
    }
    TOldScratch(const TOldScratch&) = delete;
    TOldScratch& operator=(const TOldScratch&) = delete;
    ~TOldScratch() {
        if (Closer_.joinable()) Closer_.join();
    }

  private:
    std::thread Closer_;
};

// Cancels the first pass when the scope is left by an exception.
template <typename TPipe>
struct TCancelOnError {
    TPipe& Pipe;
    int Exceptions = std::uncaught_exceptions();
    ~TCancelOnError() {
        if (std::uncaught_exceptions() > Exceptions) Pipe.Cancel();
    }
};

// Both passes: the first copies Source without comments to Out, ending with
// Written, the second reads the collection back from In, the other side of
// Pipe (named Origin in errors). With Overlap (as in a parallel load) the
// second reads while the first still writes, on a thread of its own.
template <typename TPipe>
TReadResult RunPasses(TByteSource& Source, std::uint64_t Size, char LineEnd, TPipe& Pipe,
                      TBlockSink& Out, const std::function<void()>& Written, TByteSource& In,
                      const fs::path& Origin, TCollection& Articles, TReadOptions Options,
                      bool Overlap) {
    TFilterFindings First;
    TCollectionFindings Second;
    const auto FirstPass = [&] {
        try {
            if (Options.Parallel) {
                // Reading the file, filtering it and writing the copy each on a
                // thread of its own (see LoadInParallel).
                TReadAhead Ahead(Source, Options.Tuning.BlockSize);
                TBackgroundWriter Behind(Out, Options.Tuning.BlockSize);
                First = CopyWithoutComments(Ahead, Behind, Options.Tuning.BlockSize,
                                            MaxLineFor(Options.MemoryLimit), LineEnd);
                Behind.Finish();
            } else {
                First = CopyWithoutComments(Source, Out, Options.Tuning.BlockSize,
                                            MaxLineFor(Options.MemoryLimit), LineEnd);
            }
            Written();
            Pipe.Finish(nullptr);
        } catch (...) {
            Pipe.Finish(std::current_exception());
        }
    };
    const auto SecondPass = [&] { Second = ReadCollection(In, Size, Origin, Articles, Options); };

    std::thread Worker;
    if (Overlap) {
        try {
            Worker = std::thread(FirstPass);
        } catch (const std::system_error&) {
            // No thread to spare: one pass after the other.
            Overlap = false;
            Options.Parallel = false;
        }
    }
    if (!Overlap) {
        if constexpr (requires { Pipe.Unbound(); }) Pipe.Unbound();
        FirstPass();
        Pipe.RethrowWriterError();
        SecondPass();
        return Combine(First, Second);
    }
    try {
        // Stops the first pass, when this fails.
        TCancelOnError<TPipe> Stop{Pipe};
        SecondPass();
    } catch (...) {
        Pipe.Cancel();
        Worker.join();
        Pipe.RethrowWriterError();  // the first pass's failure is the cause
        throw;
    }
    Worker.join();
    Pipe.RethrowWriterError();
    return Combine(First, Second);
}

}  // namespace

TLoadResult TArticleStore::LoadArticles(TCollection& Articles,
                                        const std::function<void(std::size_t)>& CountKnown) {
    TLoadResult Result;
    Disk_ = {};

    // The folder is held, so that the save finds it wherever it goes.
    if (FolderFd_ >= 0) Ops_.Close(FolderFd_);
    const fs::path FolderName = Folder_.empty() ? "." : Folder_;
    FolderFd_ = Ops_.Open(FolderName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);

    fs::path Target;
    try {
        Target = ResolveLinks(ArticlesPath());
    } catch (const ELinkRefused& Error) {
        Result.Problem = TLoadProblem{TLoadProblem::TKind::LinkRefused, Error.Link(), {}};
        return Result;
    } catch (const EStoreError&) {
        // A loop of links: the open below tells of it.
    }
    const fs::path Name = Target.empty() ? ArticlesPath() : Target;
    Progress_.Start(0);
    Progress_.Waiting = true;
    const TFolderLock Lock(Ops_, Name.parent_path(), Name, LoadPatience_);
    Progress_.Waiting = false;
    // Held by another process that does not let go: the window is not kept
    // waiting for it. The scratch copy is the lock's to make, and a mark may
    // be that process's save under way: the file is read straight, and an
    // in-place save's mark makes what is read no more than a version of it.
    bool SaveUnderWay = false;
    if (Lock.Busy()) {
        Result.Notices.emplace_back(TLoadLockBusy{ArticlesPath(), Lock.Holder()});
        struct stat Mark {};
        SaveUnderWay = Ops_.Lstat(InPlaceMarkOf(Name).c_str(), &Mark) == 0;
    } else if (!Target.empty()) {
        // An in-place save cut short left its mark: the old contents come back first.
        try {
            if (std::optional<TInPlaceFinish> Found =
                    FinishInPlaceSave(Ops_, Target, Tuning_.BlockSize))
                Result.Notices.emplace_back(std::move(*Found));
        } catch (const EStoreError& Error) {
            // Raised only before the old contents went back (a failure after
            // that is in what it returns): the copy and the mark stay for
            // the next start; what the file holds now is read, and kept as a
            // backup by the next save.
            Result.Notices.emplace_back(TLoadNotTakenBack{Target, Error.what()});
        }
    }

    // A FIFO or device must not block the start: open without waiting, and
    // take only regular files. The name checked is the one opened: a link
    // put in its place since is not followed.
    TFile Source(Ops_, ArticlesPath());
    if (!Source.OpenAs(Name, O_RDONLY | O_NONBLOCK | (Target.empty() ? 0 : O_NOFOLLOW), 0)) {
        if (errno != ENOENT)
            Result.Problem = TLoadProblem{TLoadProblem::TKind::CannotOpen, Source.Path(),
                                          EInOutError::FromErrno(errno, Source.Path()).what()};
        else
            Result.Complete = true;  // no file: nothing stored, nothing left unread
        Disk_.Base.Count = 0;
        return Result;
    }
    struct stat Info {};
    if (Ops_.Fstat(Source.Fd(), &Info) != 0 || !S_ISREG(Info.st_mode)) {
        Result.Problem = TLoadProblem{TLoadProblem::TKind::NotRegular, Source.Path(), {}};
        return Result;
    }
    Disk_.ReadAny = true;
    Result.Opened = true;
    const std::int64_t SeenAt = NowNs();
    const auto Size = static_cast<std::uint64_t>(Info.st_size);
    Progress_.Start(Size);
    TReadOptions Options{MemoryLimit_, Tuning_, LoadInParallel(Tuning_, Size), CountKnown};
    TFingerprint Print;
    std::optional<TLoadStraight> Straight;
    const TReadResult Passes = ReadFile(Source, Name, Size, Articles, Options, Print, Straight,
                                        Lock.Busy() ? TScratch::None : TScratch::Shared);
    if (Straight) Result.Notices.emplace_back(std::move(*Straight));
    // An empty file holds nothing that a save could lose.
    const bool Verbatim = Passes.Verbatim || Size == 0;
    Disk_.Known = TKnownFile{IdentityOf(Info), Print, Verbatim, SeenAt};

    using TKind = TLoadProblem::TKind;
    if (SaveUnderWay)
        Result.Problem = TLoadProblem{TKind::SaveUnderWay, Source.Path(), {}};
    else if (Passes.TextAfterEnd)
        Result.Problem = TLoadProblem{TKind::TextAfterEnd, Source.Path(), {}};
    else if (Passes.LinesLeft && Passes.Counts.CountWithoutDigits)
        Result.Problem = TLoadProblem{TKind::CountWithoutDigits, Source.Path(), {}};
    else if (Passes.LinesLeft)
        Result.Problem = TLoadProblem{TKind::LinesLeft, Source.Path(), {}};
    else if (!Verbatim)
        Result.Notices.emplace_back(TLoadNotWrittenBack{Source.Path(), Passes});
    Result.Complete = Passes.Complete() && !SaveUnderWay;
    Disk_.Complete = Result.Complete;
    if (Result.Complete) Disk_.Base.Count = Articles.size();
    return Result;
}

TReadResult TArticleStore::ReadFile(TFile& Source, const fs::path& OpenedAs, std::uint64_t Size,
                                    TCollection& Articles, const TReadOptions& Options,
                                    TFingerprint& Print, std::optional<TLoadStraight>& Straight,
                                    TScratch Scratch) {
    const char LineEnd = LineEndOf(Source, Size, Tuning_.BlockSize);
    if (Scratch == TScratch::Memory) {
        // A few blocks at a time from the first pass to the second: nothing
        // on disk, and no more held than the collection itself, the passes
        // overlapped for a large file even where the articles are built on
        // one thread. Nothing asks for this file's fingerprint.
        TProgressSource Counted(Source, Progress_);
        TMemoryPipe Pipe(PipedBlocks);
        return RunPasses(
            Counted, Size, LineEnd, Pipe, Pipe, [] {}, Pipe, Source.Path(), Articles, Options,
            Options.Parallel || Size >= Tuning_.ParallelFrom);
    }
    THashingSource Hashed(Source);
    TProgressSource Counted(Hashed, Progress_);
    TReadResult Passes;
    std::optional<std::string> Why = "";
    struct stat Info {};
    if (Ops_.Fstat(Source.Fd(), &Info) != 0) RaiseErrno(errno, Source.Path());
    if (Scratch == TScratch::Shared)
        Why = ReadThroughScratch(Counted, LineEnd, Articles, Options, Passes, Info);
    if (!Why) {
        Print = Hashed.Value();
        return Passes;
    }
    if (!Why->empty()) Straight = TLoadStraight{Folder_ / ScratchFileName, Source.Path(), *Why};
    TFile Again(Ops_, Source.Path());
    if (!Again.OpenAs(OpenedAs, O_RDONLY | O_NONBLOCK | O_NOFOLLOW, 0))
        RaiseErrno(errno, Again.Path());
    THashingSource Rehashed(Again);
    Progress_.Start(Size);  // read again from the start
    TProgressSource Recounted(Rehashed, Progress_);
    Passes = ReadArticles(Recounted, LineEnd, Articles, Options);  // both passes in memory
    Print = Rehashed.Value();
    return Passes;
}

std::optional<std::string> TArticleStore::ReadThroughScratch(TByteSource& Source, char LineEnd,
                                                             TCollection& Articles,
                                                             const TReadOptions& Options,
                                                             TReadResult& Passes,
                                                             const struct stat& ArticlesInfo) {
    // The scratch copy is made anew: an old file or link of that name is
    // removed, never written through.
    TFile Scratch(Ops_, Folder_ / ScratchFileName);
    const TOldScratch Old(Ops_, Scratch.Path(), Tuning_.ParallelFrom);
    if (!Scratch.Open(O_WRONLY | O_CREAT | O_EXCL, 0600))
        return EInOutError::FromErrno(errno, Scratch.Path()).what();
    try {
        // Left after the run: no more readable than the file it copies.
        MakePrivateLike(Ops_, Scratch.Fd(), &ArticlesInfo);
        // Opened again for the second pass at once, so that the second pass
        // can read it while the first still writes it.
        TFile Copy(Ops_, Scratch.Path());
        if (!Copy.Open(O_RDONLY)) RaiseErrno(errno, Copy.Path());
        TGrowingFile Growing;
        TGrowingFile::TWriter Out(Growing, Scratch);
        TGrowingFile::TReader In(Growing, Copy);
        Passes = RunPasses(
            Source, static_cast<std::uint64_t>(ArticlesInfo.st_size), LineEnd, Growing, Out,
            [&] { Scratch.Close(); }, In, Copy.Path(), Articles, Options, Options.Parallel);
        Copy.Close();
        return std::nullopt;
    } catch (const ELoadStopped&) {
        // A copy of part of the file is no scratch copy of it.
        Ops_.Unlink(Scratch.Path().c_str());
        throw;
    } catch (const EInOutError& Error) {
        if (Error.Path() != Scratch.Path()) throw;
        // The part of a copy that failed (a full disk) would take the room
        // that the save needs: it goes.
        Ops_.Unlink(Scratch.Path().c_str());
        return std::string(Error.what());
    }
}

}  // namespace kz
