// The run's use of the journal: each "Ok" made durable before the list
// comes back, the open article's fields written as a draft on a thread of its
// own a moment after the last change, and the log lines that tell of both.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "unJournal.h"

class TSessionJournal : public QObject {
    Q_OBJECT

  public:
    TSessionJournal(std::filesystem::path Folder, kz::TFileOps& Ops, QObject* Parent = nullptr);
    // Waits for a draft being written.
    ~TSessionJournal() override;

    // After the load: applies what a previous run left. Content: what the
    // load read, when it read the file whole. Raises EStoreError.
    kz::TRecovery Start(kz::TCollection& Articles, std::optional<kz::TFingerprint> Content);
    // The log line for what Start did (unRecoveryText); empty when there is nothing to say.
    QString RecoveryLine(const kz::TRecovery& Recovery) const;

    // An article stored with "Ok": durable on return. The log line of a
    // failure, which ends the journal for this run; empty when it went well.
    QString Stored(const kz::TStoredChange& Change);
    // Articles added at the start (from a sync tool's conflict copy), made
    // durable as "Ok" makes a store: true when the journal holds them. The
    // log line of a failure, which ends the journal for this run, in Line.
    bool KeepAdded(const std::vector<kz::TStoredChange>& Added, QString& Line);
    // The user changed the open article; its draft is taken (by TakeDraft)
    // once it has not changed for DraftDelay.
    void Changed();
    // The open article is left, or another one opened, without "Ok": its
    // draft is no longer wanted.
    void Left();
    // The collection is saved and synced (or the user chose to lose it): the
    // journal goes, or, with Draft, holds only that draft against the saved
    // file (see TJournal::Saved). The log line of a failure, else empty.
    QString Saved(std::size_t ArticleCount, std::optional<kz::TFingerprint> Content,
                  const std::optional<kz::TDraft>& Draft = std::nullopt);

    // The window goes unsaved without asking: Draft, if any, is written to
    // the journal now, beside what "Ok" stored. The log line of a failure, else empty.
    QString KeepDraft(const std::optional<kz::TDraft>& Draft);
    // The folder was moved to Folder while the window ran.
    void FollowFolder(const std::filesystem::path& Folder);

    // Reads the open article's fields as a draft; none when no article is open.
    std::function<std::optional<kz::TDraft>()> TakeDraft;
    int DraftDelay = 2000;  // milliseconds

    // The journal is looked at now, as when the folder or the file changes:
    // written anew if another program removed or replaced it. On the
    // writer's thread; what it found comes as Failed's line.
    void CheckFile();

  signals:
    // A draft could not be written, or the journal was found removed or
    // replaced (and written anew); Line is for the log.
    void Failed(const QString& Line);

  private:
    void WriteDraft();
    // The log line for what a check of the journal's file found; empty for nothing.
    QString LossLine(const std::optional<kz::TJournalLoss>& Loss) const;
    // Watches the folder, and the journal once there is one.
    void Watch();
    QString FailureLine(const std::exception& Error) const;

    std::filesystem::path Folder_;
    kz::TJournal Journal_;  // used under Mutex_
    std::mutex Mutex_;
    QTimer Timer_;
    QThreadPool Writer_;  // one thread, so records keep their order
    // Tells of the journal removed, replaced or written over while the window runs.
    QFileSystemWatcher Watcher_;
    std::atomic<bool> CheckQueued_ = false;
    // Raised by every store and every leaving: a draft taken before it is stale.
    std::atomic<std::uint64_t> Generation_ = 0;
};
