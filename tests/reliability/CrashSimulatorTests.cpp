// The crash simulator itself: for a short log written by hand, the states it
// builds after the last acknowledged step are exactly those a power cut could
// leave.

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "CrashStates.h"
#include "Fixtures.h"

namespace {

constexpr const char* File = "Articles.txt";
constexpr const char* New = "Articles.txt.new";

TOperation WriteAt(int Inode, std::uint64_t Offset, std::string Bytes) {
    TOperation Op(TOperation::Write, Inode);
    Op.Offset = Offset;
    Op.Bytes = std::move(Bytes);
    return Op;
}

TOperation TruncateTo(int Inode, std::uint64_t Size) {
    TOperation Op(TOperation::Truncate, Inode);
    Op.Offset = Size;
    return Op;
}

const TOperation Mark(TOperation::Mark);

struct TSimulatorCase {
    const char* Name;
    TState Initial;
    std::vector<TOperation> Log;
    std::set<TState> After;  // every state after the last Mark
};

void PrintTo(const TSimulatorCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class CrashSimulator : public testing::TestWithParam<TSimulatorCase> {};

TEST_P(CrashSimulator, BuildsEveryStateACutCouldLeave) {
    const TSimulatorCase& C = GetParam();
    int Marks = 0;
    for (const TOperation& Op : C.Log) Marks += Op.Kind == TOperation::Mark;
    std::set<TState> Got;
    TCrashStates(C.Initial, C.Log).ForEach([&](const TState& State, int Acknowledged) {
        if (Acknowledged == Marks) Got.insert(State);
        return true;
    });
    EXPECT_EQ(Got, C.After);
}

INSTANTIATE_TEST_SUITE_P(
    Logs, CrashSimulator,
    testing::Values(
        TSimulatorCase{"AnUnflushedWriteMayBeLostCutOrZeroed",
                       {{File, {1, ""}}},
                       {Mark, WriteAt(1, 0, "abcd")},
                       {{{File, {1, ""}}},
                        {{File, {1, "a"}}},
                        {{File, {1, "ab"}}},
                        {{File, {1, "abc"}}},
                        {{File, {1, "abcd"}}},
                        {{File, {1, std::string(4, '\0')}}}}},
        TSimulatorCase{"AFlushedWriteIsOnTheDisk",
                       {{File, {1, ""}}},
                       {WriteAt(1, 0, "abcd"), TOperation(TOperation::Sync, 1), Mark},
                       {{{File, {1, "abcd"}}}}},
        // Either of two writes may reach the disk without the other.
        TSimulatorCase{"WritesMayReachTheDiskOutOfOrder",
                       {{File, {1, ""}}},
                       {Mark, WriteAt(1, 0, "ab"), WriteAt(1, 2, "cd")},
                       {{{File, {1, ""}}},
                        {{File, {1, "a"}}},
                        {{File, {1, "ab"}}},
                        {{File, {1, std::string(2, '\0')}}},
                        {{File, {1, std::string(2, '\0') + "cd"}}},
                        {{File, {1, std::string(2, '\0') + "c"}}},
                        {{File, {1, std::string(4, '\0')}}},
                        {{File, {1, "abcd"}}},
                        {{File, {1, std::string("a\0cd", 4)}}},
                        {{File, {1, "abc"}}},
                        {{File, {1, std::string("ab\0\0", 4)}}}}},
        TSimulatorCase{"ATruncationIsPendingUntilFlushed",
                       {{File, {1, "abcd"}}},
                       {Mark, TruncateTo(1, 2)},
                       {{{File, {1, "abcd"}}}, {{File, {1, "ab"}}}}},
        // Until the folder is flushed, the new file's name and the rename
        // may each not have happened, in order.
        TSimulatorCase{
            "ARenameIsDurableOnlyAfterTheFolderFlush",
            {{File, {1, "old"}}},
            {TOperation(TOperation::Create, 2, New), WriteAt(2, 0, "new"),
             TOperation(TOperation::Sync, 2), Mark, TOperation(TOperation::Rename, 2, New, File)},
            {{{File, {1, "old"}}}, {{File, {1, "old"}}, {New, {2, "new"}}}, {{File, {2, "new"}}}}},
        TSimulatorCase{
            "ARenameStaysOnceTheFolderIsFlushed",
            {{File, {1, "old"}}},
            {TOperation(TOperation::Create, 2, New), WriteAt(2, 0, "new"),
             TOperation(TOperation::Sync, 2), TOperation(TOperation::Rename, 2, New, File),
             TOperation(TOperation::SyncFolder), Mark},
            {{{File, {2, "new"}}}}},
        TSimulatorCase{"AnUnlinkIsDurableOnlyAfterTheFolderFlush",
                       {{File, {1, "a"}}, {New, {2, "b"}}},
                       {Mark, TOperation(TOperation::Unlink, 2, New)},
                       {{{File, {1, "a"}}, {New, {2, "b"}}}, {{File, {1, "a"}}}}},
        // Two names of one file show the same bytes in every state.
        TSimulatorCase{
            "HardLinksShareTheirContents",
            {{File, {1, "x"}}, {"elsewhere.txt", {1, "x"}}},
            {Mark, WriteAt(1, 0, "y")},
            {{{File, {1, "x"}}, {"elsewhere.txt", {1, "x"}}},
             {{File, {1, "y"}}, {"elsewhere.txt", {1, "y"}}},
             {{File, {1, std::string(1, '\0')}}, {"elsewhere.txt", {1, std::string(1, '\0')}}}}},
        // A file the next start does not read (the load's scratch copy) is
        // not varied: it has the bytes written so far, never a lost write.
        TSimulatorCase{"AFileTheStartDoesNotReadIsNotVaried",
                       {{"Artices_tmp.txt", {1, "old"}}},
                       {Mark, WriteAt(1, 0, "new")},
                       {{{"Artices_tmp.txt", {1, "old"}}}, {{"Artices_tmp.txt", {1, "new"}}}}}),
    CaseName);

}  // namespace
