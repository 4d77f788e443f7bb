#include "TestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

TTempFolder::TTempFolder() {
    std::string Pattern = (fs::temp_directory_path() / "kz-reliability-XXXXXX").string();
    if (!mkdtemp(Pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    Path_ = Pattern;
}

TTempFolder::~TTempFolder() {
    std::error_code Ignored;
    // A test may have left the folder read-only or a FIFO inside; remove_all copes with both as
    // root.
    fs::permissions(Path_, fs::perms::owner_all, fs::perm_options::add, Ignored);
    fs::remove_all(Path_, Ignored);
}

std::optional<std::string> ReadBytes(const fs::path& Path) {
    std::error_code Error;
    if (!fs::is_regular_file(Path, Error)) return std::nullopt;
    std::ifstream In(Path, std::ios::binary);
    std::string Bytes(fs::file_size(Path, Error), '\0');
    if (!In || Error || !In.read(Bytes.data(), static_cast<std::streamsize>(Bytes.size())))
        return std::nullopt;
    return Bytes;
}

void WriteBytes(const fs::path& Path, const std::string& Bytes) {
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    if (!Out.flush()) throw std::runtime_error("cannot write " + Path.string());
}

testing::AssertionResult SameBytes(const std::optional<std::string>& Got,
                                   const std::optional<std::string>& Want) {
    auto Describe = [](const std::optional<std::string>& Bytes) {
        return Bytes ? std::to_string(Bytes->size()) + " bytes" : std::string("no file");
    };
    if (Got == Want) return testing::AssertionSuccess();
    testing::AssertionResult Result = testing::AssertionFailure();
    Result << "got " << Describe(Got) << ", expected " << Describe(Want);
    if (Got && Want) {
        const auto Diff = std::mismatch(Got->begin(), Got->end(), Want->begin(), Want->end());
        Result << ", first difference at offset " << (Diff.first - Got->begin());
    }
    return Result;
}

std::vector<std::string> ListFolder(const fs::path& Folder) {
    std::vector<std::string> Names;
    for (const auto& Entry : fs::directory_iterator(Folder))
        Names.push_back(Entry.path().filename().string());
    std::sort(Names.begin(), Names.end());
    return Names;
}

std::vector<std::string> TempFiles(const fs::path& Folder) {
    std::vector<std::string> Names = ListFolder(Folder);
    std::erase_if(Names,
                  [](const std::string& Name) { return !Name.starts_with(".Articles.txt."); });
    return Names;
}

std::vector<std::string> Backups(const fs::path& Folder) {
    std::vector<std::string> Names = ListFolder(Folder);
    std::erase_if(Names, [](const std::string& Name) {
        return !Name.starts_with("Articles.txt.~") || !Name.ends_with("~");
    });
    return Names;
}

std::string SavedBytes(const TArticles& Articles) {
    TTempFolder Folder;
    TArticleStore(Folder.Path()).SaveArticles(Articles);
    return ReadBytes(Folder / ArticlesFileName).value();
}

void PrintTo(const TArticle& Article, std::ostream* Out) {
    const std::string Title =
        Article.Title.size() > 40 ? Article.Title.substr(0, 40) + "..." : Article.Title;
    *Out << "{" << testing::PrintToString(Title) << " (" << Article.Title.size() << " bytes), ref "
         << Article.Ref.size() << " bytes, " << Article.Text.size() << " lines}";
}

TArticles MakeArticles(std::size_t Count) {
    TArticles Articles(Count);
    for (std::size_t I = 0; I < Count; ++I) {
        TArticle& A = Articles[I];
        A.Title = "Article " + std::to_string(I);
        A.Ref = I % 3 == 0 ? "" : "J. Test " + std::to_string(I * 7 % 101);
        for (std::size_t L = 0; L < I % 4; ++L)
            A.Text.push_back("Line " + std::to_string(L) + " of article " + std::to_string(I));
    }
    return Articles;
}

namespace {

// What a failed system call returns, with its errno set.
int Fail(int Errno) {
    errno = Errno;
    return -1;
}

}  // namespace

const char* OpName(TOp Op) {
    static constexpr const char* Names[OpCount] = {"Open",  "Read",   "Write", "Fsync",
                                                   "Close", "Rename", "Link",  "Unlink"};
    return Names[static_cast<std::size_t>(Op)];
}

void TFaultOps::Reset(std::optional<TFault> Fault) {
    std::lock_guard Lock(Mutex_);
    Calls_.fill(0);
    Fault_ = Fault;
    Fired_ = false;
    Committed_ = false;
    FaultPath_.clear();
}

int TFaultOps::Calls(TOp Op) const {
    std::lock_guard Lock(Mutex_);
    return Calls_[static_cast<std::size_t>(Op)];
}

bool TFaultOps::Fired() const {
    std::lock_guard Lock(Mutex_);
    return Fired_;
}

bool TFaultOps::Committed() const {
    std::lock_guard Lock(Mutex_);
    return Committed_;
}

std::string TFaultOps::FaultPath() const {
    std::lock_guard Lock(Mutex_);
    return FaultPath_;
}

std::string TFaultOps::PathOf(int Fd) const {
    std::lock_guard Lock(Mutex_);
    auto It = Paths_.find(Fd);
    return It == Paths_.end() ? std::string() : It->second;
}

int TFaultOps::Hit(TOp Op, const std::string& Path) {
    std::lock_guard Lock(Mutex_);
    int Call = ++Calls_[static_cast<std::size_t>(Op)];
    if (!Fault_ || Fault_->Op != Op || Fault_->Call != Call) return -1;
    Fired_ = true;
    FaultPath_ = Path;
    return Fault_->Errno;
}

int TFaultOps::Open(const char* Path, int Flags, mode_t Mode) {
    if (int Errno = Hit(TOp::Open, Path); Errno >= 0) return Fail(Errno);
    if (OpenHook)
        if (int Errno = OpenHook(Path, Flags)) return Fail(Errno);
    int Fd = TFileOps::Open(Path, Flags, Mode);
    if (Fd >= 0) {
        std::lock_guard Lock(Mutex_);
        Paths_[Fd] = Path;
    }
    return Fd;
}

ssize_t TFaultOps::Read(int Fd, void* Buffer, size_t Size) {
    if (int Errno = Hit(TOp::Read, PathOf(Fd)); Errno >= 0) return Fail(Errno);
    return TFileOps::Read(Fd, Buffer, Size);
}

ssize_t TFaultOps::ReadAt(int Fd, void* Buffer, size_t Size, off_t Offset) {
    if (int Errno = Hit(TOp::Read, PathOf(Fd)); Errno >= 0) return Fail(Errno);
    return TFileOps::ReadAt(Fd, Buffer, Size, Offset);
}

ssize_t TFaultOps::Write(int Fd, const void* Buffer, size_t Size) {
    bool Short = AllWritesShort;
    if (int Errno = Hit(TOp::Write, PathOf(Fd)); Errno > 0) {
        return Fail(Errno);
    } else if (Errno == 0) {
        Short = true;
    }
    if (Short && Size > 1) Size /= 2;
    return TFileOps::Write(Fd, Buffer, Size);
}

int TFaultOps::Fsync(int Fd) {
    if (int Errno = Hit(TOp::Fsync, PathOf(Fd)); Errno >= 0) return Fail(Errno);
    return TFileOps::Fsync(Fd);
}

int TFaultOps::Close(int Fd) {
    const std::string Path = PathOf(Fd);
    {
        std::lock_guard Lock(Mutex_);
        Paths_.erase(Fd);
    }
    if (int Errno = Hit(TOp::Close, Path); Errno >= 0) {
        // A failing close still releases the descriptor, as close(2) does on Linux.
        TFileOps::Close(Fd);
        return Fail(Errno);
    }
    return TFileOps::Close(Fd);
}

int TFaultOps::Rename(const char* From, const char* To) {
    if (int Errno = Hit(TOp::Rename, From); Errno >= 0) return Fail(Errno);
    if (RenameHook)
        if (int Errno = RenameHook(From, To)) return Fail(Errno);
    const int Result = TFileOps::Rename(From, To);
    const bool FromTemp = fs::path(From).filename().string().starts_with(".Articles.txt.");
    if (Result == 0 && FromTemp && fs::path(To).filename() == ArticlesFileName) {
        std::lock_guard Lock(Mutex_);
        Committed_ = true;
    }
    return Result;
}

int TFaultOps::Link(const char* From, const char* To) {
    if (int Errno = Hit(TOp::Link, From); Errno >= 0) return Fail(Errno);
    if (LinkHook)
        if (int Errno = LinkHook(From, To)) return Fail(Errno);
    return TFileOps::Link(From, To);
}

int TFaultOps::Unlink(const char* Path) {
    if (int Errno = Hit(TOp::Unlink, Path); Errno >= 0) return Fail(Errno);
    return TFileOps::Unlink(Path);
}
