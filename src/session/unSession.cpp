#include "unSession.h"

#include <QtDebug>
#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "common.h"
#include "unCharacters.h"
#include "unExceptionText.h"
#include "unMergeText.h"
#include "unSessionJournal.h"
#include "unStoreText.h"

using namespace kz;

TSession::TSession(std::filesystem::path Folder, TFileOps& Ops)
    : Store_(Folder, Ops), Journal_(std::make_unique<TSessionJournal>(Folder, Ops)) {
    QObject::connect(Journal_.get(), &TSessionJournal::Failed, Journal_.get(),
                     [this](const QString& Line) {
                         TOutcome Out;
                         Say(Out, Line);
                     });
}

TSession::~TSession() {
    if (CodePageScan_.valid()) CodePageScan_.wait();  // it reads the articles
}

void TSession::StopLoad(std::chrono::milliseconds Patience) {
    // Before the store is told: a load that ends stopped is never taken.
    if (LoadStopped_.exchange(true)) return;
    Store_.Progress().Stop = true;
    if (Loading_.valid()) Loading_.wait_for(Patience);
    TOutcome Out;
    SayOnClose(Out, QStringLiteral("Load - stopped before \"%1\" was read whole; nothing was "
                                   "saved, and it is left as it was")
                        .arg(PathText(Store_.ArticlesPath())));
}

kz::TCollection& TSession::Changing(TOutcome& Out) {
    if (CodePageScan_.valid()) Out.Log += SettleCodePage().Log;
    return Articles_;
}

void TSession::SayOnClose(TOutcome& Out, const QString& Line) {
    Say(Out, Line);
    qInfo().noquote() << Line;
}

const TArticle* TSession::Open(std::int64_t Index) {
    if (Index < 0 || static_cast<std::uint64_t>(Index) >= Articles_.size()) return nullptr;
    SettleCodePage();
    Journal_->Left();
    EditIndex_ = static_cast<std::int32_t>(Index);
    IsEdit_ = true;
    Opened_ = Articles_.Article(static_cast<std::size_t>(Index));
    return &Opened_;
}

TOutcome TSession::New(std::optional<TDraft> Unstored) {
    SettleCodePage();  // what is typed may be kept as a draft
    Journal_->Left();
    TOutcome Out;
    SetAside(Out, std::move(Unstored), QStringLiteral("New"));
    IsEdit_ = false;
    return Out;
}

TOutcome TSession::Refresh(std::optional<TDraft> Unstored) {
    Journal_->Left();
    if (Notices_) Notices_->Listed();
    TOutcome Out;
    SetAside(Out, std::move(Unstored), QStringLiteral("Refresh"));
    return Out;
}

TBringBackOutcome TSession::BringBack(std::optional<TDraft> Unstored) {
    TBringBackOutcome Out;
    if (!SetAside_) {
        Say(Out, QStringLiteral("Bring back - no changes were set aside"));
        return Out;
    }
    Out.Draft = std::exchange(SetAside_, std::nullopt);
    SetAside(Out, std::move(Unstored), QStringLiteral("Bring back"));
    TakeDraft(*Out.Draft);
    Say(Out, QStringLiteral("Bring back - %1 are open again").arg(ChangesTo(*Out.Draft)));
    Journal_->Changed();  // a draft again, as if just typed
    return Out;
}

void TSession::SetAside(TOutcome& Out, std::optional<TDraft> Unstored, const QString& Command) {
    if (!Unstored) return;
    SetAside_ = std::move(Unstored);
    Say(Out, QStringLiteral("%1 - %2 were set aside; %3 brings them back")
                 .arg(Command, ChangesTo(*SetAside_), QLatin1String(BringBackKey)));
}

QString TSession::ChangesTo(const TDraft& Draft) const {
    // Enough of the title to tell the article, the rest shown as "…".
    constexpr qsizetype Shown = 40;
    const QString Title = CodePage_.ShownText(Draft.Article.Title, Shown * 4);
    if (Title.isEmpty()) return QStringLiteral("the changes to an article without a title");
    if (Title.size() <= Shown && Draft.Article.Title.size() <= Shown * 4)
        return QStringLiteral("the changes to %1").arg(QuotedText(Title));
    const qsizetype Kept = WholeCharacters(Title, Shown);
    return QStringLiteral("the changes to %1").arg(QuotedText(Title.left(Kept) + QChar(0x2026)));
}

const TArticle* TSession::TakeDraft(const TDraft& Draft) {
    SettleCodePage();
    IsEdit_ = Draft.Edit;
    EditIndex_ = static_cast<std::int32_t>(Draft.Index);
    if (!Draft.Edit || Draft.Index >= Articles_.size()) return nullptr;
    Opened_ = Articles_.Article(Draft.Index);
    return &Opened_;
}

TStoreOutcome TSession::Store(const std::function<TArticle(const TCodePage&)>& Read) {
    SettleCodePage();
    TStoreOutcome Out;
    TArticle Stored;
    try {
        Stored = Read(CodePage_);
    } catch (...) {
        std::optional<TArticle> Alike = ReadInAlikePage(Read, Out);
        if (!Alike) throw;
        Stored = std::move(*Alike);
    }
    Out.InPlace = IsEdit_;
    if (IsEdit_) {
        Out.Row = static_cast<std::size_t>(EditIndex_);
        if (Out.Row >= Articles_.size()) throw std::out_of_range("no article to store over");
        Store_.KeepLoadedVersion(Out.Row, Articles_);  // the merge's base keeps it
    } else {
        Out.Row = Articles_.size();
    }
    // Durable in the journal before the list comes back.
    const QString Failure = Journal_->Stored({IsEdit_, Out.Row, Stored});
    if (IsEdit_)
        Changing(Out).Store(Out.Row, std::move(Stored));
    else
        Changing(Out).Append(std::move(Stored));
    if (!Failure.isEmpty()) Say(Out, Failure);
    Say(Out, QStringLiteral("NewArticle - Ok"));
    if (Notices_) {
        const auto Row =
            static_cast<int>(std::min<std::size_t>(Out.Row, std::numeric_limits<int>::max()));
        if (IsEdit_)
            Notices_->RowChanged(Row);
        else
            Notices_->Appended(Row);
    }
    return Out;
}

TCloseOutcome TSession::SaveAtClose(const std::function<std::optional<TDraft>()>& Typed,
                                    const std::function<TAfterFailedSave(const QString&)>& Ask,
                                    const std::function<void(const QString&)>& Tell) {
    TCloseOutcome Out;
    // A load not taken up, or stopped, never reached the window: nothing of
    // it is saved.
    if (Loading_.valid() || LoadStopped_) {
        StopLoad(std::chrono::seconds(1));
        Out.MayClose = true;
        return Out;
    }
    // The save writes the bytes as they are and needs no code page: a scan
    // still running gives up rather than compete with it for processors and
    // memory. A draft kept in the journal is read in the collection's code
    // page; Typed settles it (scanning again) only when there is one.
    Out.Log += StopCodePageScan().Log;
    for (;;) {
        // The articles go to the folder they were loaded from, wherever it
        // is now, and the journal with them.
        if (const std::optional<std::filesystem::path> Moved = Store_.FollowFolder()) {
            Journal_->FollowFolder(*Moved);
            Say(Out, QStringLiteral("Save - the folder of the articles was moved to %1; "
                                    "they are saved there")
                         .arg(QuotedPath(*Moved)));
        }
        QString Reason;
        try {
            std::optional<TArticle> Edited;
            if (IsEdit_ && static_cast<std::size_t>(EditIndex_) < Articles_.size())
                Edited = Articles_.Article(static_cast<std::size_t>(EditIndex_));
            TSaveResult Saved;
            // A merge changes the collection (the scan was stopped above).
            const auto Save = [&, &Articles = Changing(Out)] {
                Saved = Store_.SaveMerging(Articles);
            };
            if (WhileSaving) {
                struct TSaving {
                    TListNotices* Notices;
                    explicit TSaving(TListNotices* Told) : Notices(Told) {
                        if (Notices) Notices->Saving(true);
                    }
                    ~TSaving() {
                        if (Notices) Notices->Saving(false);
                    }
                } Told(Notices_);
                WhileSaving(Save);
            } else {
                Save();
            }
            LogRemovedScratch(Out);
            if (Saved.Merged) TakeMerged(Out, *Saved.Merged, Edited);
            if (const auto& Backup = Saved.Backup) {
                SayOnClose(Out, QStringLiteral("Save - the previous file was kept as %1")
                                    .arg(QuotedPath(*Backup)));
                if (Saved.OursKept)
                    SayOnClose(Out, QStringLiteral("Save - this window's version was kept as %1")
                                        .arg(QuotedPath(*Saved.OursKept)));
                const QString NotMerged = QString::fromStdString(NotTakenText(Saved.NotMerged));
                if (Saved.NotMerged)
                    SayOnClose(Out, QStringLiteral("Save - the file on disk was not merged: %1")
                                        .arg(NotMerged));
                if (Saved.Merged)
                    Tell(QString::fromStdString(MergeBoxText(
                        *Saved.Merged, PathText(Store_.ArticlesPath()).toStdString(),
                        PathText(*Backup).toStdString(),
                        [this](std::string_view Title) { return TitleText(Title); },
                        Saved.OursKept ? PathText(*Saved.OursKept).toStdString() : std::string(),
                        Saved.ChangedAfterMerge)));
                else if (Saved.NotMerged)
                    Tell(UnannouncedBackupText(*Backup) +
                         QStringLiteral(". It was not merged: %1").arg(NotMerged));
                else if (AnnouncedBackup_ != *Backup)
                    Tell(UnannouncedBackupText(*Backup));
            }
            // Closed without a question (a signal, a session end): what was
            // typed and not stored stays in the journal, as after a crash.
            if (const QString Line =
                    Journal_->Saved(Articles_.size(), Store_.KnownContent(), Typed());
                !Line.isEmpty())
                qInfo().noquote() << Line;
            Out.MayClose = true;
            return Out;
        } catch (const EInOutError& Error) {
            LogRemovedScratch(Out);
            Reason = QString::fromStdString(kz::StoreErrorText(Error));
            if (!Error.Path().empty() && Error.Path() != Store_.ArticlesPath())
                Reason += QStringLiteral(" (%1)").arg(QuotedPath(Error.Path()));
        } catch (...) {
            LogRemovedScratch(Out);
            Reason = CurrentExceptionMessage();
        }
        const TAfterFailedSave Choice =
            Ask(QStringLiteral("The articles could not be saved to %1: %2")
                    .arg(QuotedPath(Store_.ArticlesPath()), Reason));
        if (Choice == TAfterFailedSave::End) {
            // Nobody to ask: what "Ok" stored is in the journal already, and
            // what was typed joins it, as after a crash.
            SayOnClose(Out,
                       QStringLiteral("Save - the articles could not be saved to %1 (%2); "
                                      "the journal %3 keeps them for the next start")
                           .arg(QuotedPath(Store_.ArticlesPath()), Reason,
                                QuotedPath(Store_.ArticlesPath().parent_path() / JournalFileName)));
            if (const QString Line = Journal_->KeepDraft(Typed()); !Line.isEmpty())
                SayOnClose(Out, Line);
            Out.MayClose = true;
            return Out;
        }
        if (Choice == TAfterFailedSave::Quit)
            Journal_->Saved(Articles_.size(), std::nullopt);  // the user's choice
        if (Choice != TAfterFailedSave::Retry) {
            Out.MayClose = Choice == TAfterFailedSave::Quit;
            return Out;
        }
    }
}

void TSession::TakeMerged(TOutcome& Out, const TMergeReport& Report,
                          const std::optional<TArticle>& Edited) {
    for (const std::string& Line :
         MergeLogLines(Report, [this](std::string_view Title) { return TitleText(Title); })) {
        Say(Out, QString::fromStdString(Line));
        qInfo().noquote() << QString::fromStdString(Line);  // the window is about to go
    }
    if (Notices_) Notices_->Reset();
    // The article being edited may stand elsewhere now; where the other
    // program changed it, what is typed becomes a new article.
    if (!Edited) return;
    std::size_t Found = 0;
    while (Found < Articles_.size() && !Articles_.Holds(Found, *Edited)) ++Found;
    IsEdit_ = Found < Articles_.size();
    EditIndex_ = IsEdit_ ? static_cast<std::int32_t>(Found) : 0;
}

std::string TSession::TitleText(std::string_view Title) const {
    return CodePage_.ShownText(Title).toStdString();
}

void TSession::LogRemovedScratch(TOutcome& Out) {
    if (!Store_.RemovedScratchForRoom()) return;
    const QString Line = QStringLiteral(
                             "Save - %1 was removed to make room for the save (Disk full), "
                             "and the save was tried again")
                             .arg(QuotedPath(ScratchFileName));
    Say(Out, Line);
    qInfo().noquote() << Line;  // the window may be about to go
}

QString TSession::UnannouncedBackupText(const std::filesystem::path& Backup) const {
    // The file changed on disk while the window was open (another copy of the
    // program, an editor): that version is kept, and the user must learn where,
    // since the log goes with the window.
    // Or the name the log gave was taken meanwhile: the message names the backup made.
    return AnnouncedBackup_
               ? QStringLiteral("The previous %1 was kept as %2, not as %3 as the log said")
                     .arg(QuotedPath(Store_.ArticlesPath()), QuotedPath(Backup),
                          QuotedPath(*AnnouncedBackup_))
               : QStringLiteral(
                     "%1 was changed by another program while this one was open; "
                     "that version was kept as %2")
                     .arg(QuotedPath(Store_.ArticlesPath()), QuotedPath(Backup));
}
