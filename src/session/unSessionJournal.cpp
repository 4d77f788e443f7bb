#include "unSessionJournal.h"

#include <sys/stat.h>

#include "unExceptionText.h"
#include "unRecoveryText.h"
#include "unStoreText.h"
#include "unWording.h"

namespace {

// "1 article", "2 articles".
QString Articles(std::size_t Count) {
    return QString::fromStdString(kz::CountOf(Count, "article", "articles"));
}

}  // namespace

TSessionJournal::TSessionJournal(std::filesystem::path Folder, kz::TFileOps& Ops, QObject* Parent)
    : QObject(Parent), Folder_(Folder), Journal_(std::move(Folder), Ops) {
    Writer_.setMaxThreadCount(1);
    Writer_.setExpiryTimeout(-1);
    Timer_.setSingleShot(true);
    connect(&Timer_, &QTimer::timeout, this, &TSessionJournal::WriteDraft);
    // A change in the folder (a name removed, made or renamed over) or in the
    // file (bytes written) is looked at on the writer's thread, once for a burst.
    connect(&Watcher_, &QFileSystemWatcher::directoryChanged, this, &TSessionJournal::CheckFile);
    connect(&Watcher_, &QFileSystemWatcher::fileChanged, this, &TSessionJournal::CheckFile);
}

void TSessionJournal::Watch() {
    const QString Folder =
        QString::fromStdString((Folder_.empty() ? std::filesystem::path(".") : Folder_).string());
    const QString File = QString::fromStdString(Journal_.Path().string());
    QStringList Paths{Folder};
    struct stat Info {};
    if (Journal_.Ops().Stat(Journal_.Path().c_str(), &Info) == 0) Paths.append(File);
    const QStringList Watched = Watcher_.files() + Watcher_.directories();
    for (const QString& Path : Paths)
        if (!Watched.contains(Path)) Watcher_.addPath(Path);
}

void TSessionJournal::CheckFile() {
    Watch();  // a journal replaced is a new file to watch
    if (CheckQueued_.exchange(true)) return;
    Writer_.start([this] {
        CheckQueued_ = false;
        const std::lock_guard Lock(Mutex_);
        try {
            if (const QString Line = LossLine(Journal_.Check()); !Line.isEmpty()) emit Failed(Line);
        } catch (const std::exception& Error) {
            emit Failed(FailureLine(Error));
        }
    });
}

QString TSessionJournal::LossLine(const std::optional<kz::TJournalLoss>& Loss) const {
    using TKind = kz::TJournalLoss::TKind;
    if (!Loss) return {};
    const QString Journal = QuotedPath(Journal_.Path());
    if (Loss->Kind == TKind::InUse)
        return QStringLiteral(
                   "Journal - %1 was replaced by the journal of another window on this "
                   "folder; the articles stored here are saved only when this window closes")
            .arg(Journal);
    QString Line =
        QStringLiteral("Journal - %1 was %2 by another program")
            .arg(Journal, Loss->Kind == TKind::Removed    ? QStringLiteral("removed")
                          : Loss->Kind == TKind::Replaced ? QStringLiteral("replaced")
                                                          : QStringLiteral("written over"));
    if (!Loss->KeptAs.empty())
        Line +=
            QStringLiteral("; what it found there was kept as %1").arg(QuotedPath(Loss->KeptAs));
    Line += QStringLiteral("; it was written anew at once");
    if (Loss->Articles > 0)
        Line += QStringLiteral(", with the %1 stored since the last save")
                    .arg(Articles(Loss->Articles));
    if (Loss->Draft)
        Line += Loss->Articles > 0 ? QStringLiteral(" and the open article")
                                   : QStringLiteral(", with the open article");
    return Line;
}

QString TSessionJournal::RecoveryLine(const kz::TRecovery& Recovery) const {
    return ::RecoveryLine(Recovery, Journal_.Path(), Folder_ / kz::ArticlesFileName,
                          kz::ThisHost(Journal_.Ops()));
}

TSessionJournal::~TSessionJournal() {
    Writer_.waitForDone();
}

kz::TRecovery TSessionJournal::Start(kz::TCollection& Articles,
                                     std::optional<kz::TFingerprint> Content) {
    const std::lock_guard Lock(Mutex_);
    Watch();
    return Journal_.Start(Articles, Content);
}

QString TSessionJournal::FailureLine(const std::exception& Error) const {
    return QStringLiteral(
               "Journal - %1 could not be written: %2; the articles stored from "
               "now on are saved only when the window closes")
        .arg(QuotedPath(Journal_.Path()), QString::fromStdString(kz::StoreErrorText(Error)));
}

QString TSessionJournal::Stored(const kz::TStoredChange& Change) {
    Timer_.stop();
    ++Generation_;
    const std::lock_guard Lock(Mutex_);
    if (!Journal_.Active()) return {};
    try {
        Journal_.Store(Change);
        Watch();  // the first store makes the file
        return LossLine(Journal_.Check());
    } catch (const std::exception& Error) {
        return FailureLine(Error);
    }
}

bool TSessionJournal::KeepAdded(const std::vector<kz::TStoredChange>& Added, QString& Line) {
    const std::lock_guard Lock(Mutex_);
    if (!Journal_.Active()) return false;
    try {
        Journal_.Store(Added);
        Watch();
        Line = LossLine(Journal_.Check());
        return Journal_.Active();
    } catch (const std::exception& Error) {
        Line = FailureLine(Error);
        return false;
    }
}

void TSessionJournal::Changed() {
    Timer_.start(DraftDelay);
}

void TSessionJournal::Left() {
    Timer_.stop();
    const std::uint64_t Generation = ++Generation_;
    Writer_.start([this, Generation] {
        const std::lock_guard Lock(Mutex_);
        if (Generation != Generation_ || !Journal_.Active()) return;
        try {
            Journal_.DiscardDraft();
            if (const QString Line = LossLine(Journal_.Check()); !Line.isEmpty()) emit Failed(Line);
        } catch (const std::exception& Error) {
            emit Failed(FailureLine(Error));
        }
    });
}

void TSessionJournal::WriteDraft() {
    if (!TakeDraft) return;
    std::optional<kz::TDraft> Draft = TakeDraft();
    if (!Draft) return;
    const std::uint64_t Generation = Generation_;
    // The fields are read here, on the window's thread; the write and its
    // flush run on the writer's, so typing goes on meanwhile.
    Writer_.start([this, Generation, Draft = std::move(*Draft)] {
        const std::lock_guard Lock(Mutex_);
        if (Generation != Generation_ || !Journal_.Active()) return;
        try {
            Journal_.SetDraft(Draft);
            if (const QString Line = LossLine(Journal_.Check()); !Line.isEmpty()) emit Failed(Line);
        } catch (const std::exception& Error) {
            emit Failed(FailureLine(Error));
        }
    });
}

void TSessionJournal::FollowFolder(const std::filesystem::path& Folder) {
    Writer_.waitForDone();
    const std::lock_guard Lock(Mutex_);
    Folder_ = Folder;
    Journal_.FollowFolder(Folder);
}

QString TSessionJournal::Saved(std::size_t ArticleCount, std::optional<kz::TFingerprint> Content,
                               const std::optional<kz::TDraft>& Draft) {
    Timer_.stop();
    ++Generation_;
    Writer_.waitForDone();
    const std::lock_guard Lock(Mutex_);
    try {
        Journal_.Saved(ArticleCount, Content, Draft);
        return {};
    } catch (const std::exception& Error) {
        return (Draft ? QStringLiteral("Journal - the open article could not be kept in %1: %2")
                      : QStringLiteral("Journal - %1 could not be removed: %2"))
            .arg(QuotedPath(Journal_.Path()), QString::fromStdString(kz::StoreErrorText(Error)));
    }
}

QString TSessionJournal::KeepDraft(const std::optional<kz::TDraft>& Draft) {
    Timer_.stop();
    ++Generation_;
    Writer_.waitForDone();
    const std::lock_guard Lock(Mutex_);
    if (!Draft || !Journal_.Active()) return {};
    try {
        Journal_.SetDraft(*Draft);
        return {};
    } catch (const std::exception& Error) {
        return QStringLiteral("Journal - the open article could not be kept in %1: %2")
            .arg(QuotedPath(Journal_.Path()), QString::fromStdString(kz::StoreErrorText(Error)));
    }
}
