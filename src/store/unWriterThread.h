// The one writer thread behind a sink: items written in the order given, on a
// thread of their own, and handed back emptied to be filled again.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

#include "unChannel.h"

namespace kz {

// Writes the items queued, in order, with Write on a thread of its own; Write
// leaves an item emptied, to be used again. The first error Write raises stops
// the writing and reaches Finish. Where the system starts no thread, Inline()
// holds and the owner writes its items itself.
template <typename TItem>
class TWriterThread {
  public:
    TWriterThread(std::size_t Queued, std::function<void(TItem&)> Write)
        : Write_(std::move(Write)), Queued_(Queued), Spare_(Queued + 1) {
        try {
            Thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            Inline_ = true;
        }
    }
    TWriterThread(const TWriterThread&) = delete;
    TWriterThread& operator=(const TWriterThread&) = delete;
    ~TWriterThread() { Stop(); }

    bool Inline() const { return Inline_; }
    // Queues Item and gives an emptied item written before in its place;
    // false when none is back yet (Item is then left moved from).
    bool Queue(TItem& Item) {
        Queued_.Push(std::move(Item));
        return Spare_.TryPop(Item);
    }
    // Waits until every item is written; rethrows a write's error.
    void Finish() {
        Stop();
        Queued_.RethrowError();
    }

  private:
    void Stop() {
        Queued_.Close();
        if (Thread_.joinable()) Thread_.join();
    }
    void Run() {
        TItem Item;
        while (Queued_.Pop(Item)) {
            try {
                Write_(Item);
            } catch (...) {
                Queued_.Cancel(std::current_exception());
                return;
            }
            Spare_.TryPush(std::move(Item));
        }
    }

    std::function<void(TItem&)> Write_;
    TChannel<TItem> Queued_;
    TChannel<TItem> Spare_;  // written, emptied, to be filled again
    bool Inline_ = false;
    std::thread Thread_;  // last: it starts once the rest is made
};

}  // namespace kz
