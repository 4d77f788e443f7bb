#include "unStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <random>
#include <string_view>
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
  public:
    explicit TMemoryBudget(std::size_t Limit) : Left_(Limit) {}
    void Take(std::size_t Bytes) {
        if (Bytes > Left_) throw EOutOfMemory();
        Left_ -= Bytes;
    }
    void TakeString(std::string_view Text) {
        // Short strings live inside the string object, counted with its owner.
        if (Text.size() >= sizeof(std::string)) Take(Text.size() + 1);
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
    explicit TFieldReader(TByteSource& Source) : Lines_(Source) {}
    std::string_view Next() {
        std::string_view Line;
        if (AtEnd_ || !Lines_.Next(Line)) {
            AtEnd_ = true;
            return {};
        }
        return Line;
    }
    // True when non-empty lines are left after the ones read.
    bool DataLeft() {
        std::string_view Line;
        while (!AtEnd_ && Lines_.Next(Line))
            if (!Line.empty()) return true;
        return false;
    }

  private:
    TLineReader Lines_;
    bool AtEnd_ = false;
};

void ReadCollection(TFieldReader& Fields, TArticles& Articles, TMemoryBudget& Budget) {
    const std::size_t Count = CheckedCount(Fields.Next(), MaxArticleCount);
    Budget.Take(Count * sizeof(TArticle));
    Articles.clear();
    Articles.resize(Count);
    for (TArticle& Article : Articles) {
        const std::string_view Title = Fields.Next();
        Budget.TakeString(Title);
        Article.Title = Title;
        const std::string_view Ref = Fields.Next();
        Budget.TakeString(Ref);
        Article.Ref = Ref;
        const std::size_t Lines = CheckedCount(Fields.Next(), MaxLineCount);
        Budget.Take(Lines * sizeof(std::string));
        Article.Text.resize(Lines);
        for (std::string& Line : Article.Text) {
            const std::string_view Text = Fields.Next();
            Budget.TakeString(Text);
            Line = Text;
        }
    }
}

// The second pass: the collection from the comment-free lines, by position.
void ReadCollection(TFieldReader& Fields, TArticles& Articles, std::size_t MemoryLimit) {
    TMemoryBudget Budget(MemoryLimit);
    try {
        ReadCollection(Fields, Articles, Budget);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    } catch (const std::length_error&) {
        throw EOutOfMemory();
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
bool CopyWithoutComments(TByteSource& Source, TBlockSink& Scratch) {
    TLineReader Lines(Source);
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
                   Lines.OnlyLineEndsLeft();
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
    Ops_.Unlink(Scratch.Path().c_str());
    if (!Scratch.Open(O_WRONLY | O_CREAT | O_EXCL, 0666)) {
        Result.Problem = Quoted(Scratch.Path()) + " could not be created: " +
                         EInOutError::FromErrno(errno, Scratch.Path()).what();
        return Result;
    }
    Result.Opened = true;

    // The scratch copy is opened again for the second pass at once: the second
    // pass reads it while the first still writes it, so that parsing overlaps
    // copying.
    TFile Copy(Ops_, Scratch.Path());
    if (!Copy.Open(O_RDONLY)) RaiseErrno(errno, Copy.Path());

    TGrowingFile Growing;
    bool AllCopied = true;
    std::thread FirstPass([&] {
        try {
            TGrowingFile::TWriter Out(Growing, Scratch);
            AllCopied = CopyWithoutComments(Source, Out);
            Source.Close();
            Scratch.Close();
            Growing.Finish(nullptr);
        } catch (...) {
            Growing.Finish(std::current_exception());
        }
    });
    bool LinesLeft = false;
    try {
        TGrowingFile::TReader In(Growing, Copy);
        TReadAhead Ahead(In);
        // Stops the first pass before the read-ahead waits for it, when this fails.
        TCancelOnError Stop{Growing};
        TFieldReader Fields(Ahead);
        ReadCollection(Fields, Articles, MemoryLimit_);
        LinesLeft = Fields.DataLeft();
    } catch (...) {
        Growing.Cancel();
        FirstPass.join();
        Growing.RethrowWriterError();  // the first pass's failure is the cause
        throw;
    }
    FirstPass.join();
    Growing.RethrowWriterError();
    Copy.Close();

    if (!AllCopied)
        Result.Problem =
            "the text after an end-of-file mark in " + Quoted(Source.Path()) + " was not read";
    else if (LinesLeft)
        Result.Problem =
            "lines after the last article in " + Quoted(Source.Path()) + " were not read";
    Result.Complete = AllCopied && !LinesLeft;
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
        // restricted): move the file aside; the new one takes its place next.
        if (Ops_.Rename(Target.c_str(), Backup.c_str()) != 0) RaiseErrno(errno, Backup);
        MovedAway = true;
        return Backup;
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
        if (MovedAway) Ops_.Rename(Kept->c_str(), Target.c_str());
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
