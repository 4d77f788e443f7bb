// The start of the run: the load on its thread with its count promise, the
// load's log lines, and the recovery of what a crashed run left.
#include <algorithm>
#include <limits>
#include <system_error>

#include "common.h"
#include "unConflictCopies.h"
#include "unExceptionText.h"
#include "unRecoveryText.h"
#include "unSession.h"
#include "unSessionJournal.h"
#include "unStoreText.h"

using namespace kz;

void TSession::StartLoad() {
    // Nothing else touches the store or the articles until FinishLoad: the
    // title model shows nothing of them until it is told the load ended.
    CountRead_ = CountPromise_.get_future();
    try {
        Loading_ = std::async(std::launch::async, [this] {
            try {
                TLoadResult Result =
                    Store_.LoadArticles(Articles_, [this](std::size_t Count) { TellCount(Count); });
                TellCount(NoCount);
                if (OnLoadDone) OnLoadDone();
                return Result;
            } catch (...) {
                TellCount(NoCount);
                if (OnLoadDone) OnLoadDone();
                throw;
            }
        });
    } catch (const std::system_error&) {  // no thread to be had: FinishLoad loads
    }
}

void TSession::TellCount(std::size_t Count) {
    if (!CountTold_.test_and_set()) CountPromise_.set_value(Count);
}

std::size_t TSession::ExpectRows(bool Wait) {
    // The count stands first in the file, and a row's size does not depend
    // on its title: the list lays out its rows (tens of milliseconds for a
    // million) while the articles are still being read.
    if (!Loading_.valid() || !CountRead_.valid()) return 0;
    if (!Wait && CountRead_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return 0;
    const std::size_t Count = CountRead_.get();
    if (Count == NoCount || Count == 0) return 0;
    if (Notices_) Notices_->Expect(Count);
    return Count;
}

bool TSession::LoadDone() const {
    return !Loading_.valid() ||
           Loading_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

TLoadOutcome TSession::FinishLoad() {
    TLoadOutcome Out;
    if (LoadStopped_) {
        Out.Stopped = true;
        return Out;
    }
    TLoadResult Result;
    try {
        Result = Loading_.valid() ? Loading_.get() : Store_.LoadArticles(Changing(Out));
    } catch (...) {
        if (Notices_) Notices_->Loaded(false);
        const QString Reason = CurrentExceptionMessage();
        DecideCodePage(Out);  // for the articles read before the error
        LogBackupNotice(Out, Reason);
        // What was read stays, and what the journal holds goes on top of it.
        Out.Failure = std::current_exception();
        return Out;
    }
    if (Notices_) Notices_->Loaded(true);
    if (Result.Opened) {
        const auto Count =
            std::min<std::size_t>(Articles_.size(), std::numeric_limits<std::uint32_t>::max());
        Say(Out, QString::fromStdString("Load - Ok Count = " +
                                        SafeCountToStr(static_cast<std::uint32_t>(Count))));
        DecideCodePage(Out);
        Out.Opened = true;
    }
    if (const std::string Notice = LoadNoticeText(Result); !Notice.empty())
        Say(Out, QString::fromStdString("Load - " + Notice));
    Out.Warning = QString::fromStdString(LoadWarningText(Result));
    if (Store_.NeedsBackup())
        LogBackupNotice(Out, QString::fromStdString(LoadProblemText(Result)), Result.Complete);
    return Out;
}

void TSession::LogBackupNotice(TOutcome& Out, const QString& Reason, bool ReadWhole) {
    if (ReadWhole && Reason.isEmpty()) {
        // Read whole, but a save would not write it back as it is.
        AnnouncedBackup_ = Store_.NextBackupPath();
        Say(Out, QStringLiteral("Load - the previous file will be kept as %1 when the "
                                "articles are saved")
                     .arg(QuotedPath(*AnnouncedBackup_)));
        return;
    }
    const QString Why =
        Reason.isEmpty() ? QStringLiteral("the stored articles were not all read") : Reason;
    // The save replaces only a regular file; a directory or pipe of that name
    // is neither kept as a backup nor written over, so none is promised.
    if (!Store_.CanKeepBackup()) {
        Say(Out, QStringLiteral("Load - incomplete (%1); it is left as it is, and the articles "
                                "cannot be saved to it")
                     .arg(Why));
        return;
    }
    AnnouncedBackup_ = Store_.NextBackupPath();
    Say(Out, QStringLiteral("Load - incomplete (%1); the previous file will be kept as %2 when the "
                            "articles are saved")
                 .arg(Why, QuotedPath(*AnnouncedBackup_)));
}

TRecoverOutcome TSession::Recover() {
    TRecoverOutcome Out;
    // A scan not started yet reads what the recovery leaves.
    TRecovery Recovery;
    try {
        Recovery = Journal_->Start(Changing(Out), Store_.KnownContent());
        if (const QString Line = Journal_->RecoveryLine(Recovery); !Line.isEmpty()) Say(Out, Line);
        for (auto& [At, Article] : Recovery.Replaced)
            Store_.KeepLoadedVersion(At, std::move(Article));
        Out.Draft = std::move(Recovery.Draft);
    } catch (const std::exception& Error) {
        Say(Out, QStringLiteral("Recovery - the journal could not be read: %1")
                     .arg(QString::fromStdString(kz::StoreErrorText(Error))));
    }
    const bool Added = MergeConflictCopies(Out);
    if ((Recovery.Articles > 0 || Added) && Notices_) Notices_->Reset();
    return Out;
}

bool TSession::MergeConflictCopies(TOutcome& Out) {
    std::vector<TConflictCopy> Copies;
    try {
        // Only a collection that stands for the file read whole (or for
        // none) tells what the file lacks; otherwise the copies wait for a
        // start that reads it whole.
        if (!Store_.BaseCount()) {
            for (const std::filesystem::path& Path : ConflictCopyPaths(Store_))
                Say(Out, QStringLiteral("Conflict copy - %1, which a sync tool left, was not "
                                        "merged, since %2 was not read whole; it is left as "
                                        "it is")
                             .arg(QuotedPath(Path), QuotedPath(Store_.ArticlesPath())));
            return false;
        }
        Copies = kz::MergeConflictCopies(Store_, Changing(Out),
                                         [&](const std::vector<TStoredChange>& Added) {
                                             QString Failure;
                                             const bool Kept = Journal_->KeepAdded(Added, Failure);
                                             if (!Failure.isEmpty()) Say(Out, Failure);
                                             return Kept;
                                         });
    } catch (const std::exception& Error) {
        Say(Out, QStringLiteral("Conflict copy - the folder could not be read: %1")
                     .arg(QString::fromStdString(kz::StoreErrorText(Error))));
        return false;
    }
    bool Added = false;
    for (const TConflictCopy& Copy : Copies) {
        Say(Out, ConflictCopyLine(Copy));
        Added = Added || Copy.Added > 0;
    }
    return Added;
}
