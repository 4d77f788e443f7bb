// A bounded queue between threads: what the read-ahead, the background writer,
// the growing file and the blocks made ahead of a load hand from one thread to another.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

namespace kz {

// Holds at most Capacity items. Producers push and wait while it is full;
// consumers pop and wait while it is empty. The producers' side ends it with
// Close, the consumers' side with Cancel, each optionally with the error that
// stopped it, which reaches the other side. Any number of threads may use
// either side.
template <typename T>
class TChannel {
  public:
    explicit TChannel(std::size_t Capacity) : Capacity_(Capacity) {}
    TChannel(const TChannel&) = delete;
    TChannel& operator=(const TChannel&) = delete;

    // Waits for room, then takes Item. False, Item untouched, when the channel
    // is closed or cancelled; rethrows the error it was cancelled with.
    bool Push(T&& Item) {
        std::unique_lock Lock(Mutex_);
        NotFull_.wait(Lock, [&] { return Items_.size() < Capacity_ || Ended(); });
        return Take(Lock, std::move(Item));
    }

    // Takes Item when there is room now; false otherwise, Item untouched.
    bool TryPush(T&& Item) {
        std::unique_lock Lock(Mutex_);
        if (Items_.size() >= Capacity_ || Ended()) return false;
        return Take(Lock, std::move(Item));
    }

    // Waits for an item and moves it into Item. False at the end: closed with
    // nothing left, or cancelled. Rethrows the error it was closed with once
    // every item before it was taken.
    bool Pop(T& Item) {
        std::unique_lock Lock(Mutex_);
        NotEmpty_.wait(Lock, [&] { return !Items_.empty() || Ended(); });
        if (Items_.empty()) {
            if (Closed_ && !Cancelled_ && Error_) std::rethrow_exception(Error_);
            return false;
        }
        Give(Lock, Item);
        return true;
    }

    // Moves an item into Item when there is one now; false otherwise.
    bool TryPop(T& Item) {
        std::unique_lock Lock(Mutex_);
        if (Items_.empty() || Cancelled_) return false;
        Give(Lock, Item);
        return true;
    }

    // The producers' end: nothing more is pushed, and consumers take what is
    // left, then the end or Error.
    void Close(std::exception_ptr Error = nullptr) { End(Closed_, Error); }

    // The consumers' end: what is queued is dropped, and producers waiting or
    // pushing later get false, or Error rethrown.
    void Cancel(std::exception_ptr Error = nullptr) {
        std::deque<T> Dropped;
        {
            std::lock_guard Lock(Mutex_);
            Dropped.swap(Items_);
        }
        End(Cancelled_, Error);
    }

    bool Cancelled() const {
        std::lock_guard Lock(Mutex_);
        return Cancelled_;
    }

    // Rethrows the first error the channel was closed or cancelled with.
    void RethrowError() const {
        std::lock_guard Lock(Mutex_);
        if (Error_) std::rethrow_exception(Error_);
    }

  private:
    bool Ended() const { return Closed_ || Cancelled_; }

    bool Take(std::unique_lock<std::mutex>& Lock, T&& Item) {
        if (Ended()) {
            if (Cancelled_ && Error_) std::rethrow_exception(Error_);
            return false;
        }
        Items_.push_back(std::move(Item));
        Lock.unlock();
        NotEmpty_.notify_one();
        return true;
    }

    void Give(std::unique_lock<std::mutex>& Lock, T& Item) {
        Item = std::move(Items_.front());
        Items_.pop_front();
        Lock.unlock();
        NotFull_.notify_one();
    }

    void End(bool& Flag, std::exception_ptr Error) {
        {
            std::lock_guard Lock(Mutex_);
            Flag = true;
            if (!Error_) Error_ = Error;
        }
        NotFull_.notify_all();
        NotEmpty_.notify_all();
    }

    const std::size_t Capacity_;
    mutable std::mutex Mutex_;
    std::condition_variable NotFull_, NotEmpty_;
    std::deque<T> Items_;
    bool Closed_ = false, Cancelled_ = false;
    std::exception_ptr Error_;
};

}  // namespace kz
