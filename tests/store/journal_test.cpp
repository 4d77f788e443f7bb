// The journal's records and what a start makes of them: whole records are read
// in order whatever surrounds them, and the start applies them to the
// collection as "Ok" did, or adds them without doubles to a file saved since.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <utility>

#include "FaultOps.h"
#include "TestFiles.h"
#include "unJournal.h"
#include "unStore.h"
#include "unStoreText.h"

using namespace kz;

namespace fs = std::filesystem;

namespace {

using kz::TDraft;
using kz::TJournalContents;
using kz::TStoredChange;

kz::TJournalRun SomeRun() {
    kz::TJournalRun Run;
    Run.Pid = 4321;
    Run.StartTime = 1'800'000'000;
    Run.Host = "host";
    Run.Folder = "/some/folder";
    Run.ArticlesFile = {{1, 2, 3, 4, 0}, true, "hash"};
    Run.ArticleCount = 2;
    return Run;
}

// Replaces the article at position 1, counted from 0. The empty reference and the empty last line
// must come back as they are, not be dropped.
const TStoredChange First{true, 1, {"Replaced", "", {"line", ""}}};
// An appended article carries the position it gets: 2 is the first free one after the two articles
// SomeRun counts.
const TStoredChange Second{false, 2, {"Appended", "Ref", {}}};
// An edit of article 0 still being typed. Its reference holds a control byte and a byte that is
// not valid UTF-8, so the records must carry raw bytes.
const TDraft Open{true, 0, {"Typed", "\x01\xff bytes", {"a"}}};

TEST(JournalRecords, ReadBackInOrderWithTheLastDraft) {
    // The store of Second ends the draft recorded before it, so the draft read back is the one in
    // the last record.
    const TJournalContents Read =
        kz::ParseJournal(kz::HeaderRecord(SomeRun()) + kz::StoredRecord(First) +
                         kz::DraftRecord(Open) + kz::StoredRecord(Second) + kz::DraftRecord(Open));
    ASSERT_TRUE(Read.HasHeader);
    EXPECT_EQ(Read.Run.Pid, 4321u);
    EXPECT_EQ(Read.Run.Folder, "/some/folder");
    EXPECT_EQ(Read.Run.ArticlesFile, SomeRun().ArticlesFile);
    EXPECT_EQ(Read.Changes, (std::vector<TStoredChange>{First, Second}));
    EXPECT_EQ(Read.Draft, Open);
    // Both counts are unsigned, so a sum of 0 means that each is 0.
    EXPECT_EQ(Read.TornTailBytes + Read.DamagedBytes, 0u);
}

TEST(JournalRecords, AStoreOrADiscardEndsTheDraft) {
    // The draft is the last record here, so what ends it in each case is the one record added
    // behind it.
    const std::string Start = kz::HeaderRecord(SomeRun()) + kz::DraftRecord(Open);
    EXPECT_FALSE(kz::ParseJournal(Start + kz::StoredRecord(First)).Draft);
    EXPECT_FALSE(kz::ParseJournal(Start + kz::DraftDiscardedRecord()).Draft);
}

TEST(JournalRecords, ALastRecordCutAnywhereLeavesTheOthersWhole) {
    const std::string Whole = kz::HeaderRecord(SomeRun()) + kz::StoredRecord(First);
    const std::string Last = kz::StoredRecord(Second);
    // Starts at 1, since a cut at 0 leaves no torn record, and stops one byte short of the whole
    // record. Each length between must count as torn in full and must not disturb First.
    for (std::size_t Cut = 1; Cut < Last.size(); ++Cut) {
        const TJournalContents Read = kz::ParseJournal(Whole + Last.substr(0, Cut));
        ASSERT_EQ(Read.Changes, std::vector<TStoredChange>{First}) << "cut after " << Cut;
        EXPECT_EQ(Read.TornTailBytes, Cut);
        EXPECT_EQ(Read.DamagedBytes, 0u);
    }
}

// Each case puts bad bytes between a good header and a good record. The reader has to find Second
// behind them and report the bad bytes as damage rather than as a torn tail, because a whole
// record follows.
TEST(JournalRecords, DamageBetweenRecordsLosesOnlyTheDamagedOne) {
    const std::string Header = kz::HeaderRecord(SomeRun());
    std::string Middle = kz::StoredRecord(First);
    const struct {
        const char* Name;
        std::function<std::string()> Bytes;
    } Cases[] = {
        {"a flipped byte",
         [&] {
             std::string B = Middle;
             // Flips a single bit in the middle byte; the length of the record stays as it was.
             B[B.size() / 2] ^= 0x20;
             return B;
         }},
        {"zeros", [&] { return std::string(Middle.size(), '\0'); }},
        {"garbage", [] { return std::string("not a record at all"); }},
        {"a whole record of an unknown kind",
         [] {
             // Four bytes of kind, an eight-byte length of 0 and no payload: with the checksum a
             // record of 16 bytes that is sound in form, so only its kind can make the reader pass
             // over it.
             std::string Record = "KZJQ" + std::string(8, '\0');
             const std::uint32_t Crc = kz::Crc32c(Record);
             // The checksum covers everything before it and is stored low byte first.
             for (int Byte = 0; Byte < 4; ++Byte) Record += static_cast<char>(Crc >> (8 * Byte));
             return Record;
         }},
    };
    for (const auto& Case : Cases) {
        const std::string Damaged = Case.Bytes();
        const TJournalContents Read = kz::ParseJournal(Header + Damaged + kz::StoredRecord(Second));
        EXPECT_TRUE(Read.HasHeader) << Case.Name;
        EXPECT_EQ(Read.Changes, std::vector<TStoredChange>{Second}) << Case.Name;
        // The whole stretch is counted, so the reader took up again exactly at the first byte of
        // Second.
        EXPECT_EQ(Read.DamagedBytes, Damaged.size()) << Case.Name;
        EXPECT_EQ(Read.TornTailBytes, 0u) << Case.Name;
    }
}

TEST(JournalRecords, AHeaderThatFailsItsChecksumLeavesTheRecordsReadable) {
    const std::string Header = kz::HeaderRecord(SomeRun());
    const std::string Records = kz::StoredRecord(First) + kz::StoredRecord(Second);
    // Goes through every bit of the header: its kind, length, payload and checksum. Even a wrong
    // length must not make the reader skip the records behind it.
    for (std::size_t Bit = 0; Bit < 8 * Header.size(); ++Bit) {
        std::string Damaged = Header;
        // Bit / 8 picks the byte and Bit % 8 the bit in it: Bit 35 flips bit 3 of byte 4, the
        // lowest byte of the length.
        Damaged[Bit / 8] = static_cast<char>(Damaged[Bit / 8] ^ (1 << (Bit % 8)));
        const TJournalContents Read = kz::ParseJournal(Damaged + Records);
        ASSERT_FALSE(Read.HasHeader) << "bit " << Bit;
        ASSERT_TRUE(Read.HeaderDamaged) << "bit " << Bit;
        ASSERT_EQ(Read.Changes, (std::vector<TStoredChange>{First, Second})) << "bit " << Bit;
        ASSERT_EQ(Read.DamagedBytes, Header.size()) << "bit " << Bit;
    }
}

TEST(JournalRecords, AWholeHeaderOfAnotherVersionIsNoJournal) {
    // A header whose checksum holds but which this program does not read
    // (another format version) is no journal of this program's.
    std::string Payload = kz::HeaderRecord(SomeRun()).substr(12);
    // The 12 bytes cut off in front are the kind and the length; the last 4 are the checksum. What
    // is left is the bare payload, whose first byte is then changed to another version.
    Payload.resize(Payload.size() - 4);
    Payload[0] = 2;
    // The length starts as eight zero bytes and is filled in low byte first. The checksum has to
    // be taken after that, as it covers the length too; otherwise the header would count as
    // damaged and the test would check the wrong case.
    std::string Other = "KZJH" + std::string(8, '\0') + Payload;
    for (int Byte = 0; Byte < 8; ++Byte)
        Other[4 + Byte] = static_cast<char>(Payload.size() >> (8 * Byte));
    const std::uint32_t Crc = kz::Crc32c(Other);
    for (int Byte = 0; Byte < 4; ++Byte) Other += static_cast<char>(Crc >> (8 * Byte));
    const TJournalContents Read = kz::ParseJournal(Other + kz::StoredRecord(First));
    EXPECT_FALSE(Read.HasHeader);
    EXPECT_FALSE(Read.HeaderDamaged);
    // Unlike behind a damaged header, the sound record that follows is not read.
    EXPECT_TRUE(Read.Changes.empty());
    // A header in the middle is not a start.
    EXPECT_FALSE(kz::ParseJournal("x" + kz::HeaderRecord(SomeRun())).HasHeader);
}

// A flipped bit anywhere in the last record is damage, not a record cut short.
TEST(JournalRecords, AFlippedBitInTheLastRecordIsDamage) {
    const std::string Whole = kz::HeaderRecord(SomeRun()) + kz::StoredRecord(First);
    const std::string Last = kz::StoredRecord(Second);
    // This includes the bits of the length. A flipped high bit there claims far more bytes than
    // the file has, which looks like a record cut short, yet it must count as damage.
    for (std::size_t Bit = 0; Bit < 8 * Last.size(); ++Bit) {
        std::string Damaged = Last;
        Damaged[Bit / 8] = static_cast<char>(Damaged[Bit / 8] ^ (1 << (Bit % 8)));
        const TJournalContents Read = kz::ParseJournal(Whole + Damaged);
        ASSERT_EQ(Read.Changes, std::vector<TStoredChange>{First}) << "bit " << Bit;
        ASSERT_EQ(Read.DamagedBytes, Last.size()) << "bit " << Bit;
        ASSERT_EQ(Read.TornTailBytes, 0u) << "bit " << Bit;
    }
    // A last record whose bytes did not all reach the disk (zeros at its end)
    // was cut short.
    std::string Unwritten = Last;
    // Only the second half is zeroed, but the whole record counts as torn, as none of it can be
    // used.
    std::fill(Unwritten.begin() + static_cast<std::ptrdiff_t>(Last.size() / 2), Unwritten.end(),
              '\0');
    EXPECT_EQ(kz::ParseJournal(Whole + Unwritten).TornTailBytes, Last.size());
}

// A journal written by one TJournal and started by the next, as a run after a crash.
class JournalStart : public testing::Test {
  protected:
    fs::path Path() const { return Folder / kz::JournalFileName; }
    void Save(const TArticles& Articles) {
        // Without this the save would find the earlier file in the folder.
        fs::remove(Folder / ArticlesFileName);
        TArticleStore(Folder).SaveArticles(Articles);
    }
    // The articles of the folder's file, with what the journal holds applied.
    std::pair<TArticles, kz::TRecovery> NextStart() {
        TCollection Articles;
        TArticleStore(Folder).LoadArticles(Articles);
        kz::TJournal Journal(Folder);
        // The collection must be loaded before this call, since Start applies the journal to what
        // the file holds. It may also rewrite or remove the journal, so a second NextStart sees
        // what the first one left.
        const kz::TRecovery Recovery = Journal.Start(Articles);
        return {ArticlesOf(Articles), Recovery};
    }

    // Must be declared before Folder, which is initialised from it.
    TTempFolder Temp_{"kz-journal"};
    const fs::path Folder = Temp_.Path();
    const TArticles Three = {{"One", "", {}}, {"Two", "", {}}, {"Three", "", {}}};
};

TEST_F(JournalStart, AppliesTheStoresAsOkDidAndCountsEachArticleOnce) {
    Save(Three);
    {
        TCollection Articles = Three;
        // The journal is destroyed at the end of the block without a call to Saved, which leaves
        // its file behind as a crash would.
        kz::TJournal Journal(Folder);
        EXPECT_EQ(Journal.Start(Articles).Kind, kz::TRecovery::TKind::None);
        Journal.Store({true, 1, {"Two, edited", "", {}}});
        Journal.Store({false, 3, {"Four", "", {}}});
        Journal.Store({true, 1, {"Two, edited again", "", {}}});
        Journal.Store({true, 3, {"Four, edited", "", {}}});
    }
    const auto [Articles, Recovery] = NextStart();
    EXPECT_EQ(Recovery.Kind, kz::TRecovery::TKind::Recovered);
    // Four stores touch only positions 1 and 3, so two articles are counted, each with its last
    // version.
    EXPECT_EQ(Recovery.Articles, 2u);
    EXPECT_EQ(Recovery.Run.Pid, static_cast<std::uint64_t>(getpid()));
    EXPECT_EQ(Articles, (TArticles{{"One", "", {}},
                                   {"Two, edited again", "", {}},
                                   {"Three", "", {}},
                                   {"Four, edited", "", {}}}));
    // The recovering start wrote the journal anew: a second crash finds the same.
    EXPECT_EQ(NextStart().first, Articles);
}

// The run a journal names comes from the file operations: its process, when
// it started (in seconds) and its host, left empty when the host is not known.
TEST_F(JournalStart, NamesTheRunAsTheFileOperationsTellIt) {
    const struct {
        const char* Name;
        bool HostFails;
        const char* Host;
    } Cases[] = {{"a host", false, "elsewhere"}, {"no host name", true, ""}};
    for (const auto& C : Cases) {
        // Clears the journal of the case before, which this case's start would otherwise recover.
        fs::remove(Path());
        Save(Three);
        TFaultOps Ops;
        Ops.Pid = 4321;
        // In nanoseconds, one short of the next full second: the expected 1,800,000,000 holds only
        // if the rest is cut off and not rounded up.
        Ops.Clock = 1'800'000'000'999'999'999;
        Ops.Host = "elsewhere";
        // The host is set in both cases, so the empty name expected here can only come from the
        // failing call.
        if (C.HostFails) Ops.Reset(TFaultOps::TFault{TOp::HostName, 0, EFAULT});
        {
            TCollection Articles = Three;
            kz::TJournal Journal(Folder, Ops);
            Journal.Start(Articles);
            Journal.Store({false, 3, {"Four", "", {}}});
        }
        // This start uses the default file operations, so the values checked below come from the
        // journal and not from the run that reads it.
        const kz::TJournalRun Run = NextStart().second.Run;
        EXPECT_EQ(Run.Pid, 4321u) << C.Name;
        EXPECT_EQ(Run.StartTime, 1'800'000'000) << C.Name;
        EXPECT_EQ(Run.Host, C.Host) << C.Name;
    }
}

// Drafts that fill the journal make it be written anew; the stores before and
// after that rewrite are all still in it, with the last draft.
TEST_F(JournalStart, AJournalWrittenAnewForItsDraftsKeepsEveryStore) {
    Save(Three);
    const TArticle Big{"Draft", "", {std::string(1 << 20, 'd')}};
    std::uintmax_t Written = 0;
    {
        TCollection Articles = Three;
        kz::TJournal Journal(Folder);
        Journal.Start(Articles);
        Journal.Store({true, 1, {"Two, edited", "", {}}});
        Journal.Store({false, 3, {"Four", "", {}}});
        // Twenty drafts of 1 MiB each come to 20,971,520 bytes of text, with stores on both sides
        // of them.
        for (int Draft = 0; Draft < 20; ++Draft) {
            Journal.SetDraft({false, 0, Big});
            Written += Big.Text[0].size();
        }
        Journal.Store({false, 4, {"Five", "", {}}});
        Journal.SetDraft({true, 0, {"One, typed", "", {}}});
    }
    // A journal that had only grown would be larger than all the drafts together. Staying below
    // half of that, 10,485,760 bytes, proves that a rewrite took place, without which the checks
    // below would show little.
    ASSERT_LT(fs::file_size(Path()), Written / 2) << "the journal was never written anew";
    const auto [Articles, Recovery] = NextStart();
    EXPECT_EQ(Articles, (TArticles{{"One", "", {}},
                                   {"Two, edited", "", {}},
                                   {"Three", "", {}},
                                   {"Four", "", {}},
                                   {"Five", "", {}}}));
    ASSERT_TRUE(Recovery.Draft.has_value());
    EXPECT_EQ(*Recovery.Draft, (kz::TDraft{true, 0, {"One, typed", "", {}}}));
}

// The journal's fixed new name taken by something it cannot remove (another
// user's file in a sticky folder behaves as a folder does here: neither can
// be unlinked nor created over) does not stop it being written anew.
TEST_F(JournalStart, ANewNameThatCannotBeTakenIsWrittenAroundWhenWrittenAnew) {
    Save(Three);
    fs::path Planted = Path();
    Planted += ".new";
    fs::create_directory(Planted);
    const TArticle Big{"Draft", "", {std::string(1 << 20, 'd')}};
    {
        TCollection Articles = Three;
        kz::TJournal Journal(Folder);
        Journal.SetRewriteFrom(1 << 20);
        Journal.Start(Articles);
        Journal.Store({false, 3, {"Four", "", {}}});
        for (int Draft = 0; Draft < 4; ++Draft) Journal.SetDraft({false, 0, Big});
        Journal.Store({false, 4, {"Five", "", {}}});
        ASSERT_TRUE(Journal.Active());
    }
    EXPECT_LT(fs::file_size(Path()), 3u << 20) << "the journal was never written anew";
    EXPECT_TRUE(fs::is_directory(Planted));
    const auto [Articles, Recovery] = NextStart();
    EXPECT_EQ(Articles, (TArticles{{"One", "", {}},
                                   {"Two", "", {}},
                                   {"Three", "", {}},
                                   {"Four", "", {}},
                                   {"Five", "", {}}}));
}

// An edit draft is taken up as an edit only of an article the collection
// holds: one of a position at or past its end (the article it edited is not
// there) is a new article.
TEST_F(JournalStart, AnEditDraftPastTheLastArticleIsANewOne) {
    const struct {
        std::size_t Index;
        kz::TDraft Expected;
    } Cases[] = {{2, {true, 2, {"Typed", "", {}}}},
                 {3, {false, 0, {"Typed", "", {}}}},
                 {9, {false, 0, {"Typed", "", {}}}}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE("a draft of position " + std::to_string(Case.Index));
        fs::remove(Path());
        Save(Three);
        {
            TCollection Articles = Three;
            kz::TJournal Journal(Folder);
            Journal.Start(Articles);
            Journal.SetDraft({true, Case.Index, {"Typed", "", {}}});
        }
        const auto [Articles, Recovery] = NextStart();
        EXPECT_EQ(Articles, Three);
        ASSERT_TRUE(Recovery.Draft.has_value());
        EXPECT_EQ(*Recovery.Draft, Case.Expected);
    }
}

TEST_F(JournalStart, AFileSavedSinceGetsTheArticlesItLacksAtItsEnd) {
    Save(Three);
    {
        TCollection Articles = Three;
        kz::TJournal Journal(Folder);
        Journal.Start(Articles);
        Journal.Store({true, 0, {"One, edited", "", {}}});
        Journal.Store({false, 3, {"Four", "", {}}});
    }
    const TArticles Other = {{"Four", "", {}}, {"Other", "", {}}};
    // The file now differs from the one the journal was started against, so positions in the
    // journal no longer mean anything. Four is found in it and left alone; "One, edited" is
    // missing and goes to the end, at position 2.
    Save(Other);
    const auto [Articles, Recovery] = NextStart();
    EXPECT_EQ(Recovery.Kind, kz::TRecovery::TKind::Appended);
    EXPECT_EQ(Recovery.Articles, 1u);
    EXPECT_EQ(Recovery.AlreadyPresent, 1u);
    EXPECT_EQ(Recovery.FirstAdded, 2u);
    EXPECT_EQ(Articles, (TArticles{{"Four", "", {}}, {"Other", "", {}}, {"One, edited", "", {}}}));
    EXPECT_EQ(NextStart().first, Articles) << "a second start adds nothing twice";
}

TEST_F(JournalStart, AJournalWhoseArticlesTheFileHoldsGoesSilently) {
    Save(Three);
    {
        TCollection Articles = Three;
        kz::TJournal Journal(Folder);
        Journal.Start(Articles);
        Journal.Store({false, 3, {"Four", "", {}}});
    }
    // The save at closing got through; only the journal's removal did not.
    Save({{"One", "", {}}, {"Two", "", {}}, {"Three", "", {}}, {"Four", "", {}}});
    const auto [Articles, Recovery] = NextStart();
    // Nothing was left to add, so the start reports no recovery and removes the journal.
    EXPECT_EQ(Recovery.Kind, kz::TRecovery::TKind::Empty);
    EXPECT_EQ(Articles.size(), 4u);
    EXPECT_FALSE(fs::exists(Path()));
}

TEST_F(JournalStart, ASavedRunStartsANewJournalAgainstTheSavedFile) {
    Save(Three);
    {
        TCollection Articles = Three;
        TArticleStore Store(Folder);
        Store.LoadArticles(Articles);
        kz::TJournal Journal(Folder);
        Journal.Start(Articles);
        Journal.Store({false, 3, {"Four", "", {}}});
        Articles.Append({"Four", "", {}});
        Store.SaveArticles(Articles);
        // Comes after the save: the journal is gone once this returns, so calling it first would
        // leave Four in neither file if the run ended in between.
        Journal.Saved(Articles.size());
        EXPECT_FALSE(fs::exists(Path()));
        Journal.Store({true, 0, {"One, edited", "", {}}});
    }
    const kz::TJournalContents Read = kz::ParseJournal(*ReadBytes(Path()));
    // The store after the save began a new journal, whose header counts the four saved articles
    // and which holds that one change only.
    EXPECT_EQ(Read.Run.ArticleCount, 4u);
    EXPECT_EQ(Read.Changes.size(), 1u);
    // Recovered and not Appended: the new header matches the saved file, so the change is applied
    // at its position.
    EXPECT_EQ(NextStart().second.Kind, kz::TRecovery::TKind::Recovered);
}

}  // namespace

namespace {

// A save at a close that asked nothing keeps the open article's draft, alone,
// against the saved file: whether the run had a journal by then or not.
TEST_F(JournalStart, ASaveThatKeepsTheDraftLeavesOnlyTheDraft) {
    const struct {
        const char* Name;
        bool StoredFirst;
    } Cases[] = {{"after a store", true}, {"without a journal so far", false}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Save(Three);
        // The first case leaves a journal behind, and the second must start without one.
        fs::remove(Path());
        TCollection Articles = Three;
        {
            TArticleStore Store(Folder);
            Store.LoadArticles(Articles);
            TJournal Journal(Folder);
            Journal.Start(Articles);
            if (Case.StoredFirst) {
                Journal.Store({false, 3, {"Four", "", {}}});
                Articles.Append({"Four", "", {}});
            }
            Store.SaveArticles(Articles);
            // Passing the draft makes Saved leave a journal that holds it, where the call without
            // one leaves no file.
            Journal.Saved(Articles.size(), Store.KnownContent(), Open);
        }
        // A missing journal is read as empty bytes, so it fails the draft comparison instead of
        // dereferencing an empty optional.
        const TJournalContents Read = ParseJournal(ReadBytes(Path()).value_or(""));
        EXPECT_TRUE(Read.Changes.empty());
        EXPECT_EQ(Read.Draft, Open);
        const auto [Next, Recovery] = NextStart();
        EXPECT_EQ(Next, Articles);
        // A draft alone is enough for a recovery. As the journal matches the saved file, the draft
        // stays an edit of article 0.
        EXPECT_EQ(Recovery.Kind, TRecovery::TKind::Recovered);
        EXPECT_EQ(Recovery.Draft, Open) << "an edit of the saved file's article";
    }
}

// A journal whose header is damaged is applied as one whose file was
// replaced since: every stored article the file lacks is added once.
TEST_F(JournalStart, AJournalWithADamagedHeaderAddsWhatTheFileLacks) {
    Save(Three);
    std::string Written;
    {
        TCollection Articles = Three;
        kz::TJournal Journal(Folder);
        Journal.Start(Articles);
        Journal.Store({true, 0, {"One, edited", "", {}}});
        Journal.Store({false, 3, {"Four", "", {}}});
        Journal.Store({true, 3, {"Four, edited", "", {}}});
        Journal.Store({true, 2, {"Three", "", {}}});  // stored again unchanged: in the file
        Journal.SetDraft({true, 1, {"Two, typed", "", {}}});
        // Read while the journal is still open, so each record must have reached the file when its
        // call returned.
        Written = *ReadBytes(Path());
    }
    // The header comes first in the file, so building it again from the run that was read gives
    // the number of bytes to damage.
    const std::size_t HeaderSize = kz::HeaderRecord(kz::ParseJournal(Written).Run).size();
    // With no header to match the file, nothing is replaced: One stays and its edited version is
    // added. Four counts only in its last version, and Three is already there, hence 2 added, 1
    // present and the first new one at position 3.
    const TArticles Expected = {{"One", "", {}},
                                {"Two", "", {}},
                                {"Three", "", {}},
                                {"One, edited", "", {}},
                                {"Four, edited", "", {}}};
    for (std::size_t Byte = 0; Byte < HeaderSize; ++Byte) {
        SCOPED_TRACE("byte " + std::to_string(Byte));
        std::string Damaged = Written;
        Damaged[Byte] = static_cast<char>(Damaged[Byte] ^ 0x10);
        // Written whole for each byte, since the starts of the round before replaced the damaged
        // journal with a new one.
        WriteBytes(Path(), Damaged);
        const auto [Articles, Recovery] = NextStart();
        ASSERT_EQ(Recovery.Kind, kz::TRecovery::TKind::Appended);
        EXPECT_TRUE(Recovery.HeaderDamaged);
        EXPECT_EQ(Recovery.Articles, 2u);
        EXPECT_EQ(Recovery.AlreadyPresent, 1u);
        EXPECT_EQ(Recovery.FirstAdded, 3u);
        ASSERT_EQ(Articles, Expected);
        ASSERT_TRUE(Recovery.Draft);
        EXPECT_FALSE(Recovery.Draft->Edit) << "a new article: its place is not known";
        EXPECT_EQ(Recovery.Draft->Article.Title, "Two, typed");
        // The journal written anew against this file adds nothing twice.
        EXPECT_EQ(NextStart().first, Expected);
    }
}

// Another program removes, replaces or writes over the journal while the run
// keeps it (a sync tool mirroring a deletion made on another machine, a copy
// over it): the next look at it, by the watcher or before the next write,
// writes it anew whole, and a crash after that still gives back every
// article stored and the open draft. What stood at the name is kept aside.
TEST_F(JournalStart, AJournalRemovedOrReplacedWhileTheRunKeepsItIsWrittenAnew) {
    using TKind = kz::TJournalLoss::TKind;
    const fs::path Kept = fs::path(Path()) += ".~1~";
    const std::string Foreign = "another machine's journal";
    const struct {
        const char* Name;
        std::function<void(const fs::path&)> Do;
        TKind Kind;
        bool KeptAside;
    } Actions[] = {
        {"removed", [](const fs::path& P) { fs::remove(P); }, TKind::Removed, false},
        {"replaced by a rename",
         [&](const fs::path& P) {
             WriteBytes(fs::path(P) += ".sync", Foreign);
             fs::rename(fs::path(P) += ".sync", P);
         },
         TKind::Replaced, true},
        {"written over in place", [&](const fs::path& P) { std::ofstream(P) << Foreign; },
         TKind::Changed, true},
    };
    const TArticles Expected = {
        {"One, edited", "", {}}, {"Two", "", {}}, {"Three", "", {}}, {"Four", "", {}}};
    for (const auto& Action : Actions) {
        // Found by a look at the file (the watcher's), or by the check before the next write.
        for (const bool AtNextWrite : {false, true}) {
            SCOPED_TRACE(std::string(Action.Name) + (AtNextWrite ? ", at the next write" : ""));
            fs::remove(Path());
            fs::remove(Kept);
            Save(Three);
            {
                TCollection Articles = Three;
                kz::TJournal Journal(Folder);
                Journal.Start(Articles);
                Journal.Store({true, 0, {"One, edited", "", {}}});
                Journal.SetDraft({true, 1, {"Two, typed", "", {}}});
                Action.Do(Path());
                std::optional<kz::TJournalLoss> Loss;
                if (AtNextWrite) {
                    Journal.Store({false, 3, {"Four", "", {}}});
                    Loss = Journal.Check();
                } else {
                    Loss = Journal.Check();
                    EXPECT_FALSE(Journal.Check()) << "found once";
                    Journal.Store({false, 3, {"Four", "", {}}});
                }
                ASSERT_TRUE(Loss);
                EXPECT_EQ(Loss->Kind, Action.Kind);
                // Found at the next write, the journal written anew holds that store too.
                EXPECT_EQ(Loss->Articles, AtNextWrite ? 2u : 1u);
                EXPECT_EQ(Loss->Draft, !AtNextWrite);
                EXPECT_EQ(Loss->KeptAs.empty(), !Action.KeptAside);
                if (Action.KeptAside) {
                    EXPECT_EQ(ReadBytes(Kept), Foreign);
                }
                Journal.SetDraft({true, 1, {"Two, typed", "", {}}});
            }  // a crash: the journal stays
            const auto [Articles, Recovery] = NextStart();
            EXPECT_EQ(Articles, Expected);
            EXPECT_EQ(Recovery.Kind, kz::TRecovery::TKind::Recovered);
            EXPECT_EQ(Recovery.Draft, (kz::TDraft{true, 1, {"Two, typed", "", {}}}));
        }
    }
}

// The file found at the journal's name is another running window's journal
// (begun while this one's was gone): it is left to that window, and this run
// keeps no journal from then on, as a second window does.
TEST_F(JournalStart, AnotherWindowsJournalInItsPlaceIsLeftToIt) {
    Save(Three);
    TCollection Articles = Three;
    kz::TJournal Journal(Folder);
    Journal.Start(Articles);
    Journal.Store({true, 0, {"One, edited", "", {}}});
    fs::remove(Path());
    TCollection OtherArticles = Three;
    kz::TJournal Other(Folder);
    Other.Start(OtherArticles);
    Other.Store({false, 3, {"The other's", "", {}}});
    const std::string OthersBytes = *ReadBytes(Path());

    const std::optional<kz::TJournalLoss> Loss = Journal.Check();
    ASSERT_TRUE(Loss);
    EXPECT_EQ(Loss->Kind, kz::TJournalLoss::TKind::InUse);
    EXPECT_FALSE(Journal.Active());
    Journal.Store({false, 3, {"Four", "", {}}});
    Journal.Saved(4);
    EXPECT_EQ(ReadBytes(Path()), OthersBytes) << "the other window's journal was touched";
    EXPECT_EQ(Backups(Folder), std::vector<std::string>{});
}

// A file of the journal's name that no window keeps, met when the journal
// begins (after a save removed this run's, a sync tool brought one back), is
// kept aside rather than taken for another window's; and at closing a draft
// journal is never renamed over one.
TEST_F(JournalStart, AFileOfTheJournalsNameThatNoWindowKeepsIsKeptAside) {
    Save(Three);
    const fs::path Kept = fs::path(Path()) += ".~1~";
    {
        TCollection Articles = Three;
        kz::TJournal Journal(Folder);
        Journal.Start(Articles);
        WriteBytes(Path(), "synced in");
        Journal.Store({false, 3, {"Four", "", {}}});
        EXPECT_TRUE(Journal.Active());
        const std::optional<kz::TJournalLoss> Loss = Journal.Check();
        ASSERT_TRUE(Loss);
        EXPECT_EQ(Loss->KeptAs, Kept);
        EXPECT_EQ(ReadBytes(Kept), "synced in");
        // The same bytes brought back again (a sync tool going to and fro) are not kept twice.
        WriteBytes(Folder / "synced", "synced in");
        fs::rename(Folder / "synced", Path());
        const std::optional<kz::TJournalLoss> Again = Journal.Check();
        ASSERT_TRUE(Again);
        EXPECT_EQ(Again->KeptAs, fs::path());
        EXPECT_FALSE(fs::exists(fs::path(Path()) += ".~2~"));

        fs::remove(Path());
        WriteBytes(Path(), "synced in again");
        Journal.Saved(4, std::nullopt, kz::TDraft{false, 0, {"Typed", "", {}}});
    }
    EXPECT_EQ(ReadBytes(fs::path(Path()) += ".~2~"), "synced in again");
    EXPECT_EQ(kz::ParseJournal(ReadBytes(Path()).value_or("")).Draft,
              (kz::TDraft{false, 0, {"Typed", "", {}}}));
}

// The journal a recovering start writes anew gives each article it added the
// index it took, as "Ok" does: so a header damaged later still tells which
// later stores replace a loaded article and which an added one.
TEST_F(JournalStart, AJournalWrittenAnewByARecoveryKeepsTheIndicesOfItsAppends) {
    const TArticles Other = {{"A", "", {}}, {"B", "", {}}};
    // Recovered in place (the file the journal names), or added to a file saved since.
    for (const bool Replaced : {false, true}) {
        SCOPED_TRACE(Replaced ? "added to a file saved since" : "recovered in place");
        fs::remove(Path());
        Save(Three);
        {
            TCollection Articles = Three;
            kz::TJournal Journal(Folder);
            Journal.Start(Articles);
            Journal.Store({false, 3, {"Four", "", {}}});
        }
        if (Replaced) Save(Other);
        {
            TCollection Articles;
            TArticleStore(Folder).LoadArticles(Articles);
            kz::TJournal Journal(Folder);
            Journal.Start(Articles);
            Journal.Store({true, 0, {"First, edited", "", {}}});
        }
        std::string Bytes = *ReadBytes(Path());
        Bytes[5] = static_cast<char>(Bytes[5] ^ 0x10);  // in the header's length
        WriteBytes(Path(), Bytes);
        const auto [Articles, Recovery] = NextStart();
        EXPECT_TRUE(Recovery.HeaderDamaged);
        TArticles Expected = Replaced ? Other : Three;
        Expected.push_back({"First, edited", "", {}});
        Expected.push_back({"Four", "", {}});
        EXPECT_EQ(Articles, Expected);
    }
}

// The journal removed while a record is being written to it (between the look
// before the write and the write): the look after the flush finds it, and the
// journal is written anew with that record before "Ok" returns.
TEST_F(JournalStart, AJournalRemovedDuringAWriteIsWrittenAnewWithThatRecord) {
    // Removes the journal just before the next write of a record.
    struct TRemovingOps : kz::TFileOps {
        fs::path Journal;
        bool Armed = false;
        ssize_t Write(int Fd, const void* Buffer, size_t Size) override {
            if (std::exchange(Armed, false)) fs::remove(Journal);
            return TFileOps::Write(Fd, Buffer, Size);
        }
    } Ops;
    Ops.Journal = Path();
    Save(Three);
    {
        TCollection Articles = Three;
        kz::TJournal Journal(Folder, Ops);
        Journal.Start(Articles);
        Journal.Store({true, 0, {"One, edited", "", {}}});
        Ops.Armed = true;
        Journal.Store({false, 3, {"Four", "", {}}});
        EXPECT_FALSE(Ops.Armed);
    }  // a crash as "Ok" returns
    EXPECT_EQ(NextStart().first,
              (TArticles{{"One, edited", "", {}}, Three[1], Three[2], {"Four", "", {}}}));
}

}  // namespace

// A journal that is no regular file of this user's with one link, or larger
// than any journal could be, is never applied: the start sets it aside
// unread (under the journal's backup name), and the next records go to a
// journal of this run. (Another user's files: the window's shared folder test.)
TEST_F(JournalStart, AFileThatIsNoJournalOfThisUsersIsSetAsideUnread) {
    const struct {
        const char* Name;
        std::function<void(const fs::path& Journal, const fs::path& Folder)> Make;
        const char* Why;
    } Cases[] = {
        {"HardLinked",
         [](const fs::path& Journal, const fs::path& Folder) {
             fs::create_hard_link(Journal, Folder / "elsewhere");
         },
         "has other hard links"},
        {"ALinkToOne",
         [](const fs::path& Journal, const fs::path& Folder) {
             fs::rename(Journal, Folder / "elsewhere");
             fs::create_symlink("elsewhere", Journal);
         },
         "is a symbolic link"},
        {"APipe",
         [](const fs::path& Journal, const fs::path&) {
             fs::remove(Journal);
             ASSERT_EQ(mkfifo(Journal.c_str(), 0600), 0);
         },
         "is not a regular file"},
        {"LargerThanTheLimit", [](const fs::path&, const fs::path&) {}, "is larger ("},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        for (const std::string& Name : ListFolder(Folder)) fs::remove(Folder / Name);
        Save(Three);
        {
            TCollection Articles = Three;
            kz::TJournal Journal(Folder);
            Journal.Start(Articles);
            Journal.Store({true, 1, {"Two, edited", "", {std::string(1000, 'x')}}});
        }
        Case.Make(Path(), Folder);
        struct stat Before {};
        ASSERT_EQ(lstat(Path().c_str(), &Before), 0);

        TCollection Articles;
        TArticleStore(Folder).LoadArticles(Articles);
        kz::TJournal Journal(Folder);
        Journal.SetSizeLimit(1000);
        const kz::TRecovery Recovery = Journal.Start(Articles);
        EXPECT_EQ(Recovery.Kind, kz::TRecovery::TKind::Refused);
        EXPECT_TRUE(OwnFileWhy(Recovery.Refused).starts_with(Case.Why))
            << OwnFileWhy(Recovery.Refused);
        EXPECT_EQ(ArticlesOf(Articles), Three) << "the journal was applied";
        struct stat Aside {};
        ASSERT_EQ(lstat(Recovery.KeptAs.c_str(), &Aside), 0) << Recovery.KeptAs;
        EXPECT_EQ(Aside.st_ino, Before.st_ino) << "not the file found";
        EXPECT_FALSE(fs::exists(fs::symlink_status(Path())));
        Journal.Store({false, 3, {"Four", "", {}}});
        struct stat Made {};
        ASSERT_EQ(lstat(Path().c_str(), &Made), 0);
        EXPECT_TRUE(S_ISREG(Made.st_mode) && Made.st_nlink == 1) << "no journal of this run";
    }
}
