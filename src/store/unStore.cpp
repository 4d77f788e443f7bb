#include "unStore.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <random>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "common.h"
#include "unStoreIO.h"

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Errors

namespace {

struct TClassicError {
    int Code;
    const char* Message;
};

constexpr std::array<TClassicError, 7> ClassicErrors{{
    {2, "File not found"},
    {3, "Invalid filename"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {100, "Read beyond end of file"},
    {101, "Disk full"},
    {106, "Invalid numeric input"},
}};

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

}  // namespace

std::string InOutErrorMessage(int Code) {
    for (const auto& Error : ClassicErrors)
        if (Error.Code == Code) return Error.Message;
    return "I/O error " + std::to_string(Code);
}

EInOutError::EInOutError(int Code, fs::path Path)
    : EInOutError(Code, InOutErrorMessage(Code), std::move(Path)) {}

EInOutError::EInOutError(int Code, std::string Message, fs::path Path)
    : EStoreError(Message), Code_(Code), Path_(std::move(Path)) {}

EInOutError EInOutError::FromErrno(int Errno, fs::path Path) {
    if (const int Code = ClassicCode(Errno)) return EInOutError(Code, std::move(Path));
    return EInOutError(Errno, "I/O error " + std::to_string(Errno), std::move(Path));
}

ERangeError::ERangeError() : EStoreError("Range check error") {}
EOutOfMemory::EOutOfMemory() : EStoreError("Out of memory") {}

// ---------------------------------------------------------------------------
// The format

namespace {

using namespace kz_io;

constexpr char CtrlZ = '\x1A';

bool IsComment(std::string_view Line) {
    return !Line.empty() && Line.front() == ';';
}

// A field written as "\" + X right after the comment ";" + X stands for X: the
// escape for fields that could not stand as a plain line. A reader that knows
// only the plain rules skips the comment and finds "\" + X in the field's place.
bool IsEscapeOf(std::string_view Line, std::string_view Comment) {
    return !Line.empty() && Line.front() == '\\' && !Comment.empty() &&
           Line.substr(1) == Comment.substr(1);
}

// A field that a plain line would not carry back unchanged: one that would be
// read as a comment or as the end of the file, or as an escape.
bool NeedsEscape(std::string_view Field, std::string_view CommentBefore) {
    if (Field.empty()) return false;
    return Field.front() == ';' || Field.front() == CtrlZ || IsEscapeOf(Field, CommentBefore);
}

void WriteField(TLineWriter& Out, std::string_view Field, std::string_view CommentBefore = {}) {
    if (!NeedsEscape(Field, CommentBefore)) {
        Out.Line(Field);
        return;
    }
    std::string Escaped;
    Escaped.reserve(Field.size() + 1);
    Escaped.append(1, ';').append(Field);
    Out.Line(Escaped);
    Escaped.front() = '\\';
    Out.Line(Escaped);
}

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

// ---------------------------------------------------------------------------
// Loading

namespace {

// Counts the memory the collection takes while it is read, so that a file that
// claims more than the machine can hold stops the load instead of the machine.
class TMemoryBudget {
    // The longest string libstdc++ keeps inside the string object.
    static constexpr std::size_t ShortString = 15;

  public:
    explicit TMemoryBudget(std::size_t Limit) : Left_(Limit) {}
    void Take(std::size_t Bytes) {
        if (Bytes > Left_) throw EOutOfMemory();
        Left_ -= Bytes;
    }
    void TakeString(std::string_view Text) {
        // Short strings live inside the string object, counted with its owner.
        if (Text.size() > ShortString) Take(Text.size() + 1);
    }

  private:
    std::size_t Left_;
};

// A count read from the file, checked before it becomes a length.
std::size_t CheckedCount(std::string_view Text, std::int32_t Largest) {
    const std::int32_t Count = SafeStrToInt(Text);
    if (Count < 0 || Count > Largest) throw ERangeError();
    return static_cast<std::size_t>(Count);
}

// Reads lines by position; a line asked for after the end reads as empty.
class TFieldReader {
  public:
    TFieldReader(TByteSource& Source, std::size_t MaxLine) : Lines_(Source, MaxLine) {}
    std::string_view Next() {
        std::string_view Line;
        if (AtEnd_ || !Lines_.Next(Line)) {
            AtEnd_ = true;
            return {};
        }
        return Line;
    }
    bool AtEnd() const { return AtEnd_; }
    // Where the next line starts.
    std::uint64_t Offset() const { return Lines_.Offset(); }
    // True when non-empty lines are left after the ones read. CRs are
    // dropped from lines, so a line of nothing else is empty.
    bool DataLeft() { return !AtEnd_ && !Lines_.OnlyLeft("\r\n"); }

  private:
    TLineReader Lines_;
    bool AtEnd_ = false;
};

// The same lines as TFieldReader, from bytes held in memory.
class TMemoryFields {
  public:
    explicit TMemoryFields(std::vector<char>& Bytes)
        : At_(Bytes.data()), End_(Bytes.data() + Bytes.size()) {}
    std::string_view Next() {
        if (At_ == End_) return {};
        char* Start = At_;
        auto* LineFeed = static_cast<char*>(std::memchr(Start, '\n', End_ - Start));
        At_ = LineFeed ? LineFeed + 1 : End_;
        return DropCR(Start, static_cast<std::size_t>((LineFeed ? LineFeed : End_) - Start));
    }

  private:
    char* At_;
    char* End_;
};

// Error as the store reports it: running out of memory while building the
// collection is "Out of memory", like a collection over the budget.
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

// Articles First to Last - 1 of the collection, and the bytes Begin to End - 1
// of the scratch copy that hold them.
struct TArticleRun {
    std::size_t First = 0, Last = 0;
    std::uint64_t Begin = 0, End = 0;
    // The last article stops after its reference: the load stopped there.
    bool LastCut = false;
};

// Fills runs of articles from the scratch copy on threads of their own. Taking
// memory for the strings is most of the second pass's work, and this spreads
// it over the machine's cores while one thread finds where the runs lie.
class TArticleBuilders {
  public:
    // With no threads, each run is built as it is added.
    TArticleBuilders(TArticles& Articles, TFile& Scratch, unsigned Threads)
        : Articles_(Articles), Scratch_(Scratch) {
        // Where the system will not start as many threads, fewer do the work;
        // with none, Add builds each run itself.
        try {
            for (unsigned Index = 0; Index < Threads; ++Index)
                Threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
        }
    }
    TArticleBuilders(const TArticleBuilders&) = delete;
    TArticleBuilders& operator=(const TArticleBuilders&) = delete;
    ~TArticleBuilders() { Stop(); }

    // Queues a run; rethrows the error that stopped a builder.
    void Add(const TArticleRun& Run) {
        if (Threads_.empty()) {
            try {
                Build(Run, Bytes_);
            } catch (...) {
                std::rethrow_exception(ToStoreError(std::current_exception()));
            }
            return;
        }
        {
            std::lock_guard Lock(Mutex_);
            if (Error_) std::rethrow_exception(Error_);
            Runs_.push_back(Run);
        }
        Changed_.notify_one();
    }
    // Waits until every run is built; rethrows the error that stopped a builder.
    void Finish() {
        Stop();
        if (Error_) std::rethrow_exception(Error_);
    }

  private:
    void Stop() {
        {
            std::lock_guard Lock(Mutex_);
            Closing_ = true;
        }
        Changed_.notify_all();
        for (std::thread& Thread : Threads_)
            if (Thread.joinable()) Thread.join();
    }
    void Work() {
        std::vector<char> Bytes;
        for (;;) {
            TArticleRun Run;
            {
                std::unique_lock Lock(Mutex_);
                Changed_.wait(Lock, [&] { return !Runs_.empty() || Closing_; });
                if (Runs_.empty() || Error_) return;
                Run = Runs_.front();
                Runs_.pop_front();
            }
            try {
                Build(Run, Bytes);
            } catch (...) {
                std::lock_guard Lock(Mutex_);
                if (!Error_) Error_ = ToStoreError(std::current_exception());
                Runs_.clear();
                return;
            }
        }
    }
    void Build(const TArticleRun& Run, std::vector<char>& Bytes) {
        Bytes.resize(Run.End - Run.Begin);
        // The scan read these bytes already; fewer now means the file was cut.
        if (Scratch_.ReadAt(Bytes.data(), Bytes.size(), Run.Begin) != Bytes.size())
            throw EInOutError(100, Scratch_.Path());
        TMemoryFields Fields(Bytes);
        for (std::size_t Index = Run.First; Index < Run.Last; ++Index) {
            TArticle& Article = Articles_[Index];
            Article.Title = Fields.Next();
            Article.Ref = Fields.Next();
            if (Run.LastCut && Index + 1 == Run.Last) break;
            // The scan checked every count in the run.
            Article.Text.resize(static_cast<std::size_t>(SafeStrToInt(Fields.Next())));
            for (std::string& Line : Article.Text) Line = Fields.Next();
        }
    }
    TArticles& Articles_;
    TFile& Scratch_;
    std::vector<char> Bytes_;  // the runs' bytes, when built as they are added
    std::mutex Mutex_;
    std::condition_variable Changed_;
    std::deque<TArticleRun> Runs_;
    bool Closing_ = false;
    std::exception_ptr Error_;
    std::vector<std::thread> Threads_;
};

// How many threads build articles: the scan, the first pass and the read-ahead
// have one each already.
unsigned BuilderThreads() {
    const unsigned Cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp(Cores / 2, 1u, 4u);
}

// Articles are handed to the builders in runs of about this many bytes.
constexpr std::uint64_t RunBytes = 4 << 20;

// Reads past one article, checking its count and the memory it takes.
void ScanArticle(TFieldReader& Fields, TMemoryBudget& Budget) {
    Budget.TakeString(Fields.Next());
    Budget.TakeString(Fields.Next());
    const std::size_t Lines = CheckedCount(Fields.Next(), MaxLineCount);
    Budget.Take(Lines * sizeof(std::string));
    for (std::size_t Line = 0; Line < Lines && !Fields.AtEnd(); ++Line)
        Budget.TakeString(Fields.Next());
}

// The second pass: finds the collection's structure in the comment-free lines,
// checks every count and the memory the collection takes, and has the builders
// fill in the articles. True when non-empty lines follow the last article.
bool ReadCollection(TFieldReader& Fields, TFile& Scratch, TArticles& Articles,
                    TMemoryBudget& Budget, unsigned Threads) {
    const std::size_t Count = CheckedCount(Fields.Next(), MaxArticleCount);
    Budget.Take(Count * sizeof(TArticle));
    Articles.clear();
    Articles.resize(Count);

    TArticleBuilders Builders(Articles, Scratch, Threads);
    TArticleRun Run{0, 0, Fields.Offset(), 0};
    for (std::size_t Index = 0; Index < Count; ++Index) {
        try {
            ScanArticle(Fields, Budget);
        } catch (...) {
            // Keep what was read before the error, as a reading one article
            // at a time would have: the articles before this one, and this
            // one's title and reference.
            Run.Last = Index + 1;
            Run.End = Fields.Offset();
            Run.LastCut = true;
            try {
                Builders.Add(Run);
                Builders.Finish();
            } catch (...) {
            }
            throw;
        }
        if (Fields.Offset() - Run.Begin >= RunBytes || Index + 1 == Count) {
            Run.Last = Index + 1;
            Run.End = Fields.Offset();
            Builders.Add(Run);
            Run = {Index + 1, Index + 1, Run.End, 0};
        }
    }
    const bool LinesLeft = Fields.DataLeft();
    Builders.Finish();
    return LinesLeft;
}

bool ReadCollection(TFieldReader& Fields, TFile& Scratch, TArticles& Articles,
                    std::size_t MemoryLimit, unsigned Threads) {
    TMemoryBudget Budget(MemoryLimit);
    try {
        return ReadCollection(Fields, Scratch, Articles, Budget, Threads);
    } catch (...) {
        std::rethrow_exception(ToStoreError(std::current_exception()));
    }
}

// Cancels the first pass when the scope is left by an exception.
struct TCancelOnError {
    TGrowingFile& Growing;
    int Exceptions = std::uncaught_exceptions();
    ~TCancelOnError() {
        if (std::uncaught_exceptions() > Exceptions) Growing.Cancel();
    }
};

std::string Quoted(const fs::path& Path) {
    return "\"" + Path.filename().string() + "\"";
}

// The first pass: copies every line that is not a comment to the scratch copy,
// with the escape resolved. False when something other than line ends follows
// an end-of-file mark.
bool CopyWithoutComments(TByteSource& Source, TBlockSink& Scratch, std::size_t MaxLine) {
    TLineReader Lines(Source, MaxLine);
    TLineWriter Out(Scratch);
    std::string Comment;  // the line just before, when it was a comment
    bool First = true;
    std::string_view Line;
    while (Lines.Next(Line)) {
        if (First && Line.starts_with(ByteOrderMark)) Line.remove_prefix(ByteOrderMark.size());
        First = false;
        if (!Line.empty() && Line.front() == CtrlZ) {
            Out.Flush();
            return Line.find_first_not_of(CtrlZ) == std::string_view::npos &&
                   Lines.OnlyLeft("\r\n\x1A");
        }
        if (IsComment(Line)) {
            Comment.assign(Line);
            continue;
        }
        if (IsEscapeOf(Line, Comment)) Line.remove_prefix(1);
        Comment.clear();
        Out.Line(Line);
    }
    Out.Flush();
    return true;
}

}  // namespace

TArticleStore::TArticleStore(fs::path Folder, TFileOps& Ops)
    : Folder_(std::move(Folder)),
      Ops_(Ops),
      MemoryLimit_(static_cast<std::size_t>(sysconf(_SC_PHYS_PAGES)) *
                   static_cast<std::size_t>(sysconf(_SC_PAGE_SIZE)) / 2) {}

fs::path TArticleStore::ArticlesPath() const {
    return Folder_ / ArticlesFileName;
}

namespace {

// Files from this size on are loaded with the passes and the building of the
// articles spread over threads; below it, threads cost more than they save.
constexpr std::uint64_t ConcurrentFrom = 8 << 20;

// Removes the scratch copy of an earlier load. A large file's blocks take a
// while to free, and that happens when the last reference to it goes: a
// descriptor held across the unlink and closed on a thread of its own lets it
// overlap the load. The destructor waits for it.
class TOldScratch {
  public:
    TOldScratch(TFileOps& Ops, const fs::path& Path) {
        const int Fd = Ops.Open(Path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
        Ops.Unlink(Path.c_str());
        if (Fd < 0) return;
        struct stat Info {};
        if (fstat(Fd, &Info) == 0 && static_cast<std::uint64_t>(Info.st_size) >= ConcurrentFrom) {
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

struct TPassesResult {
    bool AllCopied = true;   // nothing but line ends followed an end-of-file mark
    bool LinesLeft = false;  // non-empty lines followed the last article
};

// Both passes: the first copies Source to Scratch without comments, the second
// reads the collection back from Copy, a second descriptor of the scratch copy.
// When Concurrent, the second reads while the first still writes.
TPassesResult RunPasses(TFile& Source, TFile& Scratch, TFile& Copy, TArticles& Articles,
                        std::size_t MemoryLimit, bool Concurrent) {
    // Lines are held whole while they are read, by both passes at once.
    const std::size_t MaxLine = MemoryLimit / 8;
    TPassesResult Result;
    TGrowingFile Growing;
    const auto FirstPass = [&] {
        try {
            TGrowingFile::TWriter Out(Growing, Scratch);
            Result.AllCopied = CopyWithoutComments(Source, Out, MaxLine);
            Source.Close();
            Scratch.Close();
            Growing.Finish(nullptr);
        } catch (...) {
            Growing.Finish(std::current_exception());
        }
    };
    const auto SecondPass = [&](TByteSource& Lines) {
        TFieldReader Fields(Lines, MaxLine);
        Result.LinesLeft =
            ReadCollection(Fields, Copy, Articles, MemoryLimit, Concurrent ? BuilderThreads() : 0);
    };

    std::thread First;
    if (Concurrent) {
        // The builders' heaps then grow in large steps rather than a page at a
        // time: each step takes the process's memory-map lock, and threads that
        // allocate at once would mostly wait for it.
        mallopt(M_TOP_PAD, 16 << 20);
        try {
            First = std::thread(FirstPass);
        } catch (const std::system_error&) {
            Concurrent = false;  // no thread to spare: one pass after the other
        }
    }
    if (!Concurrent) {
        FirstPass();
        Growing.RethrowWriterError();
        TGrowingFile::TReader In(Growing, Copy);
        SecondPass(In);
        return Result;
    }
    try {
        TGrowingFile::TReader In(Growing, Copy);
        TReadAhead Ahead(In);
        // Stops the first pass before the read-ahead waits for it, when this fails.
        TCancelOnError Stop{Growing};
        SecondPass(Ahead);
    } catch (...) {
        Growing.Cancel();
        First.join();
        Growing.RethrowWriterError();  // the first pass's failure is the cause
        throw;
    }
    First.join();
    Growing.RethrowWriterError();
    return Result;
}

}  // namespace

TLoadResult TArticleStore::LoadArticles(TArticles& Articles) {
    TLoadResult Result;
    LoadComplete_ = false;
    KnownFile_.reset();

    // A FIFO or device must not block the start: open without waiting, and
    // take only regular files.
    TFile Source(Ops_, ArticlesPath());
    if (!Source.Open(O_RDONLY | O_NONBLOCK)) {
        if (errno != ENOENT)
            Result.Problem = Quoted(Source.Path()) + " could not be opened: " +
                             EInOutError::FromErrno(errno, Source.Path()).what();
        else
            Result.Complete = true;  // no file: nothing stored, nothing left unread
        return Result;
    }
    struct stat Info {};
    if (fstat(Source.Fd(), &Info) != 0 || !S_ISREG(Info.st_mode)) {
        Result.Problem = Quoted(Source.Path()) + " is not a regular file";
        return Result;
    }
    const TFileId Loaded = IdOf(Info);

    // The scratch copy is made anew: an old file or link of that name is
    // removed, never written through.
    TFile Scratch(Ops_, Folder_ / ScratchFileName);
    const TOldScratch Old(Ops_, Scratch.Path());
    if (!Scratch.Open(O_WRONLY | O_CREAT | O_EXCL, 0666)) {
        Result.Problem = Quoted(Scratch.Path()) + " could not be created: " +
                         EInOutError::FromErrno(errno, Scratch.Path()).what();
        return Result;
    }
    Result.Opened = true;

    // The scratch copy is opened again for the second pass at once, so that
    // the second pass can read it while the first still writes it.
    TFile Copy(Ops_, Scratch.Path());
    if (!Copy.Open(O_RDONLY)) RaiseErrno(errno, Copy.Path());
    const bool Concurrent = static_cast<std::uint64_t>(Info.st_size) >= ConcurrentFrom;
    const TPassesResult Passes =
        RunPasses(Source, Scratch, Copy, Articles, MemoryLimit_, Concurrent);
    Copy.Close();

    if (!Passes.AllCopied)
        Result.Problem =
            "the text after an end-of-file mark in " + Quoted(Source.Path()) + " was not read";
    else if (Passes.LinesLeft)
        Result.Problem =
            "lines after the last article in " + Quoted(Source.Path()) + " were not read";
    Result.Complete = Passes.AllCopied && !Passes.LinesLeft;
    LoadComplete_ = Result.Complete;
    if (Result.Complete) KnownFile_ = Loaded;
    return Result;
}

// ---------------------------------------------------------------------------
// Saving

namespace {

// Follows symbolic links from Path to the file they name, so that a save
// replaces that file and leaves the links in place.
fs::path ResolveLinks(fs::path Path) {
    for (int Hops = 0; Hops < 40; ++Hops) {
        struct stat Info {};
        if (lstat(Path.c_str(), &Info) != 0 || !S_ISLNK(Info.st_mode)) return Path;
        std::error_code Error;
        const fs::path Target = fs::read_symlink(Path, Error);
        if (Error) return Path;
        Path = Target.is_absolute() ? Target : Path.parent_path() / Target;
    }
    throw EInOutError::FromErrno(ELOOP, Path);
}

// Stats Path into Info; false when there is no such file.
bool StatFile(const fs::path& Path, struct stat& Info) {
    if (stat(Path.c_str(), &Info) == 0) return true;
    if (errno == ENOENT) return false;
    RaiseErrno(errno, Path);
}

bool NameIsFree(const fs::path& Path) {
    struct stat Info {};
    return lstat(Path.c_str(), &Info) != 0 && errno == ENOENT;
}

fs::path NumberedBackup(const fs::path& Target, int Number) {
    fs::path Backup = Target;
    Backup += ".~" + std::to_string(Number) + "~";
    return Backup;
}

mode_t NewFileMode() {
    const mode_t Mask = umask(0);
    umask(Mask);
    return 0666 & ~Mask;
}

void WriteCollection(TBlockSink& Sink, const TArticles& Articles) {
    TLineWriter Out(Sink);
    Out.Line(";Count");
    Out.Line(SafeCountToStr(static_cast<std::uint32_t>(Articles.size())));
    std::string Comment;
    for (std::size_t Index = 0; Index < Articles.size(); ++Index) {
        const TArticle& Article = Articles[Index];
        Comment.assign(";Article ").append(SafeIntToStr(static_cast<std::int32_t>(Index)));
        Out.Line(Comment);
        WriteField(Out, Article.Title, Comment);
        WriteField(Out, Article.Ref);
        Out.Line(SafeCountToStr(static_cast<std::uint32_t>(Article.Text.size())));
        for (const std::string& Line : Article.Text) WriteField(Out, Line);
    }
    Out.Flush();
}

// A new file beside the target that becomes the target by a rename; removed
// unless it got there. Its errors name the target, the file the user knows.
class TTempFile {
  public:
    TTempFile(TFileOps& Ops, const fs::path& Target) : File(Ops, Target), Ops_(Ops) {
        std::random_device Seed;
        std::mt19937 Random(Seed());
        for (int Try = 0; Try < 100; ++Try) {
            Path_ = Target.parent_path() /
                    ("." + Target.filename().string() + "." + std::to_string(Random() % 1000000));
            if (File.OpenAs(Path_, O_WRONLY | O_CREAT | O_EXCL, 0600)) return;
            if (errno != EEXIST) break;
        }
        const int Error = errno;
        Path_.clear();
        throw EInOutError::FromErrno(Error, Target);
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    ~TTempFile() {
        if (!Path_.empty()) Ops_.Unlink(Path_.c_str());
    }
    const fs::path& Path() const { return Path_; }
    void Placed() { Path_.clear(); }

    TFile File;

  private:
    TFileOps& Ops_;
    fs::path Path_;
};

}  // namespace

TArticleStore::TFileId TArticleStore::IdOf(const struct stat& Info) {
    return {static_cast<std::uint64_t>(Info.st_dev), static_cast<std::uint64_t>(Info.st_ino),
            static_cast<std::int64_t>(Info.st_size),
            Info.st_mtim.tv_sec * 1'000'000'000LL + Info.st_mtim.tv_nsec,
            Info.st_ctim.tv_sec * 1'000'000'000LL + Info.st_ctim.tv_nsec};
}

bool TArticleStore::StandsFor(const struct stat& Info) const {
    return LoadComplete_ && KnownFile_ && *KnownFile_ == IdOf(Info);
}

bool TArticleStore::NeedsBackup() const {
    struct stat Info {};
    return StatFile(ResolveLinks(ArticlesPath()), Info) && !StandsFor(Info);
}

fs::path TArticleStore::NextBackupPath() const {
    const fs::path Target = ResolveLinks(ArticlesPath());
    for (int Number = 1;; ++Number)
        if (const fs::path Backup = NumberedBackup(Target, Number); NameIsFree(Backup))
            return Backup;
}

fs::path TArticleStore::KeepBackup(const fs::path& Target, bool& MovedAway) {
    MovedAway = false;
    for (int Number = 1;; ++Number) {
        const fs::path Backup = NumberedBackup(Target, Number);
        if (!NameIsFree(Backup)) continue;
        if (Ops_.Link(Target.c_str(), Backup.c_str()) == 0) return Backup;
        if (errno == EEXIST) continue;
        // No hard link here (the file system lacks them, or they are
        // restricted): copy the file; failing that, move it aside, which
        // leaves no "Articles.txt" until the new one takes its place.
        if (CopyFile(Target, Backup)) return Backup;
        if (!NameIsFree(Backup)) continue;
        if (Ops_.Rename(Target.c_str(), Backup.c_str()) != 0) RaiseErrno(errno, Backup);
        MovedAway = true;
        return Backup;
    }
}

bool TArticleStore::CopyFile(const fs::path& From, const fs::path& To) {
    TFile Source(Ops_, From), Copy(Ops_, To);
    if (!Source.Open(O_RDONLY) || !Copy.Open(O_WRONLY | O_CREAT | O_EXCL, 0600)) return false;
    try {
        struct stat Info {};
        if (fstat(Source.Fd(), &Info) == 0) fchmod(Copy.Fd(), Info.st_mode & 07777);
        std::vector<char> Block(BlockSize);
        while (const std::size_t Got = Source.Read(Block.data(), Block.size()))
            Copy.Write({Block.data(), Got});
        Copy.Sync();
        Copy.Close();
        return true;
    } catch (const EStoreError&) {
        Ops_.Unlink(To.c_str());
        return false;
    }
}

std::optional<fs::path> TArticleStore::SaveArticles(const TArticles& Articles) {
    const fs::path Target = ResolveLinks(ArticlesPath());
    struct stat Old {};
    const bool Exists = StatFile(Target, Old);
    // Only a regular file is replaced: a directory or a device of that name is
    // the user's, not an article file.
    if (Exists && !S_ISREG(Old.st_mode)) throw EInOutError::FromErrno(EISDIR, Target);
    const bool Backup = Exists && !StandsFor(Old);

    TTempFile Temp(Ops_, Target);
    {
        TBackgroundWriter Writer(Temp.File);
        WriteCollection(Writer, Articles);
        Writer.Finish();
    }
    fchmod(Temp.File.Fd(), Exists ? (Old.st_mode & 07777) : NewFileMode());
    if (Exists && (Old.st_uid != geteuid() || Old.st_gid != getegid()))
        (void)!fchown(Temp.File.Fd(), Old.st_uid, Old.st_gid);  // best effort, as root may
    Temp.File.Sync();
    Temp.File.Close();

    std::optional<fs::path> Kept;
    bool MovedAway = false;
    if (Backup) Kept = KeepBackup(Target, MovedAway);
    if (Ops_.Rename(Temp.Path().c_str(), Target.c_str()) != 0) {
        const int Error = errno;
        // Undo the backup, so that a retry keeps the file under the same name.
        if (MovedAway)
            Ops_.Rename(Kept->c_str(), Target.c_str());
        else if (Kept)
            Ops_.Unlink(Kept->c_str());
        throw EInOutError::FromErrno(Error, Target);
    }
    Temp.Placed();
    SyncFolder(Target.parent_path());

    struct stat New {};
    LoadComplete_ = StatFile(Target, New);
    KnownFile_ = IdOf(New);
    return Kept;
}

void TArticleStore::SyncFolder(const fs::path& Folder) {
    // The rename is durable once the folder is synced. The new file is already
    // in place, so a failure here is not reported as a failed save.
    const int Fd = Ops_.Open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (Fd < 0) return;
    Ops_.Fsync(Fd);
    Ops_.Close(Fd);
}

bool TArticleStore::CanKeepBackup() const {
    std::error_code Error;
    const fs::file_status Status = fs::status(ArticlesPath(), Error);
    return !fs::exists(Status) || fs::is_regular_file(Status);
}
