#include "unJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <map>
#include <unordered_map>

#include "unErrors.h"
#include "unFile.h"

namespace fs = std::filesystem;

namespace kz {

namespace {

// ---------------------------------------------------------------------------
// The record format: "KZJ" and a kind letter, the payload's length (8 bytes),
// the payload, and the CRC-32C of everything before it (4 bytes). Numbers are
// little-endian; a string is its length (8 bytes) and its bytes.

constexpr std::string_view Magic = "KZJ";
constexpr char HeaderKind = 'H', StoredKind = 'S', DraftKind = 'D', DiscardKind = 'X';
constexpr std::size_t FrameBytes = 4 + 8 + 4;  // magic and kind, length, checksum
constexpr std::uint64_t FormatVersion = 1;
constexpr std::size_t ReadBlockSize = 1 << 20;

const std::array<std::uint32_t, 256>& CrcTable() {
    static const std::array<std::uint32_t, 256> Table = [] {
        std::array<std::uint32_t, 256> T{};
        for (std::uint32_t I = 0; I < 256; ++I) {
            std::uint32_t C = I;
            for (int Bit = 0; Bit < 8; ++Bit) C = (C >> 1) ^ (C & 1 ? 0x82F63B78u : 0);
            T[I] = C;
        }
        return T;
    }();
    return Table;
}

void PutNumber(std::string& Out, std::uint64_t Value) {
    for (int Byte = 0; Byte < 8; ++Byte) Out.push_back(static_cast<char>(Value >> (8 * Byte)));
}

void PutString(std::string& Out, std::string_view Text) {
    PutNumber(Out, Text.size());
    Out.append(Text);
}

void PutArticle(std::string& Out, const TArticle& Article) {
    PutString(Out, Article.Title);
    PutString(Out, Article.Ref);
    PutNumber(Out, Article.Text.size());
    for (const std::string& Line : Article.Text) PutString(Out, Line);
}

void PutFileId(std::string& Out, const TJournalFileId& Id) {
    PutNumber(Out, Id.Exists ? 1 : 0);
    PutNumber(Out, Id.Device);
    PutNumber(Out, Id.Inode);
    PutNumber(Out, Id.Size);
    PutNumber(Out, static_cast<std::uint64_t>(Id.ModifiedNs));
    PutString(Out, Id.Hash);
}

std::string Framed(char Kind, const std::string& Payload) {
    std::string Record;
    Record.reserve(FrameBytes + Payload.size());
    Record.append(Magic).push_back(Kind);
    PutNumber(Record, Payload.size());
    Record.append(Payload);
    const std::uint32_t Crc = Crc32c(Record);
    for (int Byte = 0; Byte < 4; ++Byte) Record.push_back(static_cast<char>(Crc >> (8 * Byte)));
    return Record;
}

std::uint64_t NumberAt(std::string_view Bytes, std::size_t At, int Width) {
    std::uint64_t Value = 0;
    for (int Byte = 0; Byte < Width; ++Byte)
        Value |= std::uint64_t{static_cast<unsigned char>(Bytes[At + Byte])} << (8 * Byte);
    return Value;
}

// Reads a payload field by field; any field that runs past the end fails it.
class TPayload {
  public:
    explicit TPayload(std::string_view Bytes) : Bytes_(Bytes) {}
    bool Number(std::uint64_t& Value) {
        if (Bytes_.size() - At_ < 8) return false;
        Value = NumberAt(Bytes_, At_, 8);
        At_ += 8;
        return true;
    }
    bool String(std::string& Text) {
        std::uint64_t Size = 0;
        if (!Number(Size) || Size > Bytes_.size() - At_) return false;
        Text.assign(Bytes_.substr(At_, Size));
        At_ += Size;
        return true;
    }
    bool Article(TArticle& Out) {
        std::uint64_t Lines = 0;
        if (!String(Out.Title) || !String(Out.Ref) || !Number(Lines)) return false;
        // Each line takes at least its length field.
        if (Lines > (Bytes_.size() - At_) / 8) return false;
        Out.Text.resize(Lines);
        for (std::string& Line : Out.Text)
            if (!String(Line)) return false;
        return true;
    }
    bool FileId(TJournalFileId& Id) {
        std::uint64_t Exists = 0, Modified = 0;
        if (!Number(Exists) || !Number(Id.Device) || !Number(Id.Inode) || !Number(Id.Size) ||
            !Number(Modified) || !String(Id.Hash))
            return false;
        Id.Exists = Exists != 0;
        Id.ModifiedNs = static_cast<std::int64_t>(Modified);
        return true;
    }
    bool Done() const { return At_ == Bytes_.size(); }

  private:
    std::string_view Bytes_;
    std::size_t At_ = 0;
};

bool ParseHeader(std::string_view Payload, TJournalRun& Run) {
    TPayload In(Payload);
    std::uint64_t Version = 0, StartTime = 0;
    return In.Number(Version) && Version == FormatVersion && In.Number(Run.Pid) &&
           In.Number(StartTime) && (Run.StartTime = static_cast<std::int64_t>(StartTime), true) &&
           In.String(Run.Host) && In.String(Run.Folder) && In.FileId(Run.ArticlesFile) &&
           In.Number(Run.ArticleCount) && In.Done();
}

bool ParseChange(std::string_view Payload, bool& Flag, std::uint64_t& Index, TArticle& Article) {
    TPayload In(Payload);
    std::uint64_t Mode = 0;
    if (!In.Number(Mode) || Mode > 1 || !In.Number(Index) || !In.Article(Article) || !In.Done())
        return false;
    Flag = Mode == 1;
    return true;
}

// Applies one whole record to what was read so far; false when its payload
// does not read as its kind says, or it is not in its place: the header comes
// first, at the start of the file, and only there.
bool TakeRecord(char Kind, std::string_view Payload, bool AtStart, TJournalContents& Out) {
    if (Kind == HeaderKind)
        return AtStart && ParseHeader(Payload, Out.Run) && (Out.HasHeader = true);
    if (!Out.HasHeader) return false;
    if (Kind == StoredKind) {
        TStoredChange Change;
        if (!ParseChange(Payload, Change.Replace, Change.Index, Change.Article)) return false;
        Out.Changes.push_back(std::move(Change));
        Out.Draft.reset();  // the open article was stored, or left for this one
        return true;
    }
    if (Kind == DraftKind) {
        TDraft Draft;
        if (!ParseChange(Payload, Draft.Edit, Draft.Index, Draft.Article)) return false;
        Out.Draft = std::move(Draft);
        return true;
    }
    if (Kind == DiscardKind && Payload.empty()) {
        Out.Draft.reset();
        return true;
    }
    return false;
}

// The length of a whole, intact record at the start of Bytes, or 0.
std::size_t WholeRecordAt(std::string_view Bytes) {
    if (Bytes.size() < FrameBytes || Bytes.substr(0, 3) != Magic) return 0;
    const std::uint64_t Length = NumberAt(Bytes, 4, 8);
    if (Length > Bytes.size() - FrameBytes) return 0;
    const std::size_t Body = 12 + static_cast<std::size_t>(Length);
    if (Crc32c(Bytes.substr(0, Body)) != NumberAt(Bytes, Body, 4)) return 0;
    return Body + 4;
}

// Where the next whole record starts at or after From; npos for none. Budget
// bounds the bytes checksummed on the way, so that a file full of false starts
// cannot make the search take quadratic time.
std::size_t NextWholeRecord(std::string_view Bytes, std::size_t From, std::uint64_t& Budget) {
    for (std::size_t At = Bytes.find(Magic, From); At != std::string_view::npos;
         At = Bytes.find(Magic, At + 1)) {
        const std::string_view Rest = Bytes.substr(At);
        const std::uint64_t Cost = Rest.size() < FrameBytes ? 0 : NumberAt(Rest, 4, 8);
        if (Cost > Budget) continue;
        Budget -= Cost;
        if (WholeRecordAt(Rest) != 0) return At;
    }
    return std::string_view::npos;
}

// Whether two identities stand for the same article file: by their content
// hashes when both have one, else by where the file is and when it changed.
bool IsSameFile(const TJournalFileId& A, const TJournalFileId& B) {
    if (A.Exists != B.Exists || A.Size != B.Size) return false;
    if (!A.Hash.empty() && !B.Hash.empty()) return A.Hash == B.Hash;
    return A.Device == B.Device && A.Inode == B.Inode && A.ModifiedNs == B.ModifiedNs;
}

// Bytes that a journal's first write, cut short, may have left: the start of a
// header, or zeros where the length reached the disk before the bytes.
bool IsCutShortStart(std::string_view Bytes) {
    const std::string_view Start = "KZJH";
    if (Bytes.size() <= Start.size())
        return Start.starts_with(Bytes) || Bytes.find_first_not_of('\0') == std::string_view::npos;
    return Bytes.starts_with(Start) || Bytes.find_first_not_of('\0') == std::string_view::npos;
}

std::string HostName() {
    char Name[256] = {};
    if (gethostname(Name, sizeof Name - 1) != 0) return {};
    return Name;
}

std::string AbsoluteFolder(const fs::path& Folder) {
    std::error_code Error;
    const fs::path Absolute = fs::absolute(Folder, Error);
    return (Error ? Folder : Absolute).lexically_normal().string();
}

// One article's bytes, for finding it again among many.
std::size_t HashOf(const TArticle& Article) {
    std::size_t Hash = std::hash<std::string>()(Article.Title);
    const auto Mix = [&Hash](const std::string& Field) {
        Hash = Hash * 1099511628211u ^ std::hash<std::string>()(Field);
    };
    Mix(Article.Ref);
    for (const std::string& Line : Article.Text) Mix(Line);
    return Hash;
}

// Appends those of Changes' articles that Articles does not hold already, in
// order; gives the changes that did it, and counts the others in Present.
std::vector<TStoredChange> AppendMissing(std::vector<TStoredChange> Changes, TArticles& Articles,
                                         std::size_t& Present) {
    std::unordered_multimap<std::size_t, std::size_t> Known;  // hash to index
    Known.reserve(Articles.size() + Changes.size());
    for (std::size_t Index = 0; Index < Articles.size(); ++Index)
        Known.emplace(HashOf(Articles[Index]), Index);
    std::vector<TStoredChange> Added;
    for (TStoredChange& Change : Changes) {
        const std::size_t Hash = HashOf(Change.Article);
        const auto [From, To] = Known.equal_range(Hash);
        if (std::any_of(From, To, [&](const auto& Entry) {
                return Articles[Entry.second] == Change.Article;
            })) {
            ++Present;
            continue;
        }
        Known.emplace(Hash, Articles.size());
        Articles.push_back(Change.Article);
        Added.push_back({false, 0, std::move(Change.Article)});
    }
    return Added;
}

// The journal's changes reduced to the last version of each article they
// touched: replaced ones in the order of their positions, then appended ones.
// An article stored several times in a run is one article recovered.
std::vector<TStoredChange> NetChanges(const TJournalContents& Journal) {
    const std::uint64_t Base = Journal.Run.ArticleCount;
    std::map<std::uint64_t, TArticle> Replaced;
    std::vector<TArticle> Appended;
    for (const TStoredChange& Change : Journal.Changes) {
        if (Change.Replace && Change.Index < Base)
            Replaced[Change.Index] = Change.Article;
        else if (Change.Replace && Change.Index - Base < Appended.size())
            Appended[Change.Index - Base] = Change.Article;
        else
            Appended.push_back(Change.Article);
    }
    std::vector<TStoredChange> Net;
    for (auto& [Index, Article] : Replaced) Net.push_back({true, Index, std::move(Article)});
    for (TArticle& Article : Appended) Net.push_back({false, 0, std::move(Article)});
    return Net;
}

}  // namespace

std::uint32_t Crc32c(std::string_view Bytes, std::uint32_t Crc) {
    const auto& Table = CrcTable();
    Crc = ~Crc;
    for (const char Byte : Bytes)
        Crc = Table[(Crc ^ static_cast<unsigned char>(Byte)) & 0xFF] ^ (Crc >> 8);
    return ~Crc;
}

std::string HeaderRecord(const TJournalRun& Run) {
    std::string Payload;
    PutNumber(Payload, FormatVersion);
    PutNumber(Payload, Run.Pid);
    PutNumber(Payload, static_cast<std::uint64_t>(Run.StartTime));
    PutString(Payload, Run.Host);
    PutString(Payload, Run.Folder);
    PutFileId(Payload, Run.ArticlesFile);
    PutNumber(Payload, Run.ArticleCount);
    return Framed(HeaderKind, Payload);
}

std::string StoredRecord(const TStoredChange& Change) {
    std::string Payload;
    PutNumber(Payload, Change.Replace ? 1 : 0);
    PutNumber(Payload, Change.Index);
    PutArticle(Payload, Change.Article);
    return Framed(StoredKind, Payload);
}

std::string DraftRecord(const TDraft& Draft) {
    std::string Payload;
    PutNumber(Payload, Draft.Edit ? 1 : 0);
    PutNumber(Payload, Draft.Index);
    PutArticle(Payload, Draft.Article);
    return Framed(DraftKind, Payload);
}

std::string DraftDiscardedRecord() {
    return Framed(DiscardKind, {});
}

TJournalContents ParseJournal(std::string_view Bytes) {
    TJournalContents Out;
    std::uint64_t Budget = 16 * static_cast<std::uint64_t>(Bytes.size()) + (1 << 20);
    std::size_t At = 0;
    while (At < Bytes.size()) {
        const std::string_view Rest = Bytes.substr(At);
        if (const std::size_t Length = WholeRecordAt(Rest);
            Length != 0 &&
            TakeRecord(Rest[3], Rest.substr(12, Length - FrameBytes), At == 0, Out)) {
            At += Length;
            continue;
        }
        // Not a whole record here: what follows up to the next whole one is
        // damage, and with none after it, a tail cut short.
        const std::size_t Next = NextWholeRecord(Bytes, At + 1, Budget);
        if (Next == std::string_view::npos) {
            Out.TornTailBytes = Bytes.size() - At;
            break;
        }
        Out.DamagedBytes += Next - At;
        At = Next;
    }
    return Out;
}

TJournalFileId FileIdOf(TFileOps& Ops, const fs::path& Path) {
    struct stat Info {};
    TJournalFileId Id;
    if (Ops.Stat(Path.c_str(), &Info) != 0) return Id;
    Id.Exists = true;
    Id.Device = static_cast<std::uint64_t>(Info.st_dev);
    Id.Inode = static_cast<std::uint64_t>(Info.st_ino);
    Id.Size = static_cast<std::uint64_t>(Info.st_size);
    Id.ModifiedNs = Info.st_mtim.tv_sec * 1'000'000'000LL + Info.st_mtim.tv_nsec;
    return Id;
}

// ---------------------------------------------------------------------------
// The journal file

TJournal::TJournal(fs::path Folder, TFileOps& Ops) : Folder_(std::move(Folder)), Ops_(Ops) {}

TJournal::~TJournal() {
    CloseFile();
}

TJournalRun TJournal::ThisRun(std::uint64_t ArticleCount,
                              const std::optional<TFingerprint>& Content) {
    TJournalRun Run;
    Run.Pid = static_cast<std::uint64_t>(getpid());
    Run.StartTime = static_cast<std::int64_t>(std::time(nullptr));
    Run.Host = HostName();
    Run.Folder = AbsoluteFolder(Folder_);
    Run.ArticlesFile = FileIdOf(Ops_, Folder_ / ArticlesFileName);
    if (Content && Run.ArticlesFile.Exists)
        Run.ArticlesFile.Hash = std::to_string(Content->Size) + ":" + std::to_string(Content->Hash);
    Run.ArticleCount = ArticleCount;
    return Run;
}

void TJournal::CloseFile() {
    if (Fd_ >= 0) Ops_.Close(Fd_);
    Fd_ = -1;
}

void TJournal::SyncFolder() {
    const int Fd = Ops_.Open(Folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (Fd < 0) RaiseErrno(errno, Folder_);
    const int Result = Ops_.Fsync(Fd);
    const int Error = errno;
    Ops_.Close(Fd);
    if (Result != 0) RaiseErrno(Error, Folder_);
}

void TJournal::WriteAll(int Fd, std::string_view Bytes) {
    while (!Bytes.empty()) {
        const ssize_t Written = Ops_.Write(Fd, Bytes.data(), Bytes.size());
        if (Written < 0 && errno == EINTR) continue;
        if (Written <= 0) RaiseErrno(Written < 0 ? errno : ENOSPC, Path());
        Bytes.remove_prefix(static_cast<std::size_t>(Written));
    }
}

fs::path TJournal::KeepAside() {
    for (int Number = 1; Number < 10000; ++Number) {
        fs::path Aside = Path();
        Aside += ".~" + std::to_string(Number) + "~";
        struct stat Info {};
        if (Ops_.Stat(Aside.c_str(), &Info) == 0 || errno != ENOENT) continue;
        if (Ops_.Link(Path().c_str(), Aside.c_str()) != 0) {
            if (errno == EEXIST) continue;
            if (Ops_.Rename(Path().c_str(), Aside.c_str()) != 0) RaiseErrno(errno, Aside);
        } else if (Ops_.Unlink(Path().c_str()) != 0) {
            RaiseErrno(errno, Path());
        }
        SyncFolder();
        return Aside;
    }
    RaiseErrno(EEXIST, Path());
}

TRecovery TJournal::Start(TArticles& Articles, std::optional<TFingerprint> Content) {
    TRecovery Result;
    Run_ = ThisRun(Articles.size(), Content);
    const int Fd = Ops_.Open(Path().c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (Fd < 0) {
        if (errno == ENOENT) return Result;
        Stopped_ = true;
        RaiseErrno(errno, Path());
    }
    if (Ops_.Lock(Fd, LOCK_EX | LOCK_NB) != 0) {
        Ops_.Close(Fd);
        Stopped_ = InUse_ = true;
        Result.Kind = TRecovery::TKind::InUse;
        return Result;
    }
    std::string Bytes;
    {
        TFile File(Ops_, Path());
        if (!File.Open(O_RDONLY | O_CLOEXEC)) {
            const int Error = errno;
            Ops_.Close(Fd);
            RaiseErrno(Error, Path());
        }
        std::vector<char> Block(ReadBlockSize);
        while (const std::size_t Got = File.Read(Block.data(), Block.size()))
            Bytes.append(Block.data(), Got);
    }
    Fd_ = Fd;  // holds the lock until this run's journal replaces the file
    const TJournalContents Journal = ParseJournal(Bytes);
    Result.Run = Journal.Run;
    Result.TornTailBytes = Journal.TornTailBytes;
    Result.DamagedBytes = Journal.DamagedBytes;

    const bool SameFile =
        Journal.HasHeader && IsSameFile(Journal.Run.ArticlesFile, Run_.ArticlesFile);
    if (!Journal.HasHeader && Journal.DamagedBytes == 0 && IsCutShortStart(Bytes)) {
        // An empty file, or its first record cut short or never written over
        // its zeros: no run got as far as storing anything.
        Result.Kind = TRecovery::TKind::Empty;
        Remove();
        return Result;
    }
    if (!Journal.HasHeader || (!SameFile && Journal.Run.Folder != Run_.Folder)) {
        Result.Kind = TRecovery::TKind::KeptAside;
        Result.KeptAs = KeepAside();
        CloseFile();
        return Result;
    }

    std::vector<TStoredChange> Applied;
    std::vector<TStoredChange> Net = NetChanges(Journal);
    if (SameFile) {
        Result.Kind = TRecovery::TKind::Recovered;
        for (TStoredChange& Change : Net) {
            if (!Change.Replace || Change.Index >= Articles.size()) {
                Change.Replace = false;
                Articles.push_back(Change.Article);
            } else {
                Articles[Change.Index] = Change.Article;
            }
            Applied.push_back(std::move(Change));
        }
    } else {
        Result.Kind = TRecovery::TKind::Appended;
        Result.FirstAdded = Articles.size();
        Applied = AppendMissing(std::move(Net), Articles, Result.AlreadyPresent);
    }
    Result.Articles = Applied.size();
    if (Journal.Draft) {
        Result.Draft = Journal.Draft;
        if (!SameFile || Result.Draft->Index >= Articles.size()) Result.Draft->Edit = false;
        if (!Result.Draft->Edit) Result.Draft->Index = 0;
    }
    if (Applied.empty() && !Result.Draft) {
        // Nothing the collection lacks (the journal of a save that got through).
        Remove();
        Result.Kind = TRecovery::TKind::Empty;
        return Result;
    }
    Rewrite(Applied, Result.Draft);
    return Result;
}

void TJournal::Rewrite(const std::vector<TStoredChange>& Changes,
                       const std::optional<TDraft>& Draft) {
    std::string Bytes = HeaderRecord(Run_);
    std::uint64_t Stored = 0;
    for (const TStoredChange& Change : Changes) {
        const std::string Record = StoredRecord(Change);
        Stored += Record.size();
        Bytes += Record;
    }
    if (Draft) Bytes += DraftRecord(*Draft);

    fs::path Temp = Path();
    Temp += ".new";
    Ops_.Unlink(Temp.c_str());
    const int Fd = Ops_.Open(Temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (Fd < 0) RaiseErrno(errno, Path());
    try {
        Ops_.Lock(Fd, LOCK_EX | LOCK_NB);  // a fresh file: nobody else holds it
        WriteAll(Fd, Bytes);
        if (Ops_.Fdatasync(Fd) != 0) RaiseErrno(errno, Path());
        if (Ops_.Rename(Temp.c_str(), Path().c_str()) != 0) RaiseErrno(errno, Path());
    } catch (...) {
        Ops_.Close(Fd);
        Ops_.Unlink(Temp.c_str());
        throw;
    }
    CloseFile();
    Fd_ = Fd;
    SyncFolder();
    Changes_ = Changes;
    StoredBytes_ = Stored;
    DraftBytes_ = 0;
    HasDraft_ = Draft.has_value();
}

void TJournal::Create(const std::string& First) {
    const int Fd = Ops_.Open(Path().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (Fd < 0 && errno == EEXIST) {
        // Another window on this folder began its journal after this one started.
        InUse_ = true;
        throw EStoreError("another window on this folder keeps it");
    }
    if (Fd < 0) RaiseErrno(errno, Path());
    Fd_ = Fd;
    if (Ops_.Lock(Fd, LOCK_EX | LOCK_NB) != 0) RaiseErrno(errno, Path());
    WriteAll(Fd, HeaderRecord(Run_) + First);
    if (Ops_.Fdatasync(Fd) != 0) RaiseErrno(errno, Path());
    // The new name must be durable too, or a crash could leave no journal.
    SyncFolder();
}

void TJournal::Append(const std::string& Record) {
    if (Stopped_) return;
    try {
        if (Fd_ < 0) {
            Create(Record);
            return;
        }
        WriteAll(Fd_, Record);
        if (Ops_.Fdatasync(Fd_) != 0) RaiseErrno(errno, Path());
    } catch (...) {
        // A record cut short ends what a later start can read: take no more.
        Stopped_ = true;
        throw;
    }
}

void TJournal::Store(const TStoredChange& Change) {
    const std::string Record = StoredRecord(Change);
    Append(Record);
    Changes_.push_back(Change);
    StoredBytes_ += Record.size();
    HasDraft_ = false;
}

void TJournal::SetDraft(const TDraft& Draft) {
    if (Stopped_) return;
    const std::string Record = DraftRecord(Draft);
    // Drafts only replace one another; once they fill most of the file it is
    // written anew with the stores and this draft alone.
    if (Fd_ >= 0 && DraftBytes_ > (16u << 20) && DraftBytes_ > StoredBytes_) {
        try {
            Rewrite(Changes_, Draft);
        } catch (...) {
            Stopped_ = true;
            throw;
        }
        return;
    }
    Append(Record);
    DraftBytes_ += Record.size();
    HasDraft_ = true;
}

void TJournal::DiscardDraft() {
    if (!HasDraft_) return;
    Append(DraftDiscardedRecord());
    HasDraft_ = false;
}

void TJournal::Saved(std::uint64_t ArticleCount, std::optional<TFingerprint> Content) {
    Remove();
    Stopped_ = InUse_;
    Run_ = ThisRun(ArticleCount, Content);
}

void TJournal::Remove() {
    if (Fd_ >= 0) {
        if (Ops_.Unlink(Path().c_str()) != 0 && errno != ENOENT) {
            const int Error = errno;
            CloseFile();
            RaiseErrno(Error, Path());
        }
        SyncFolder();
    }
    CloseFile();
    Changes_.clear();
    StoredBytes_ = DraftBytes_ = 0;
    HasDraft_ = false;
}

}  // namespace kz
