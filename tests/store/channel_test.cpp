// The bounded channel between the store's threads: how many it holds, how
// either side ends it while the other waits, and the error that crosses.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "unChannel.h"

using kz::TChannel;
using namespace std::chrono_literals;

namespace {

// Long enough for a thread that is not blocked to get through.
constexpr auto Settle = 100ms;

std::exception_ptr Failure(const char* What) {
    return std::make_exception_ptr(std::runtime_error(What));
}

// The message of the error Call throws; empty when it throws none.
template <typename TCall>
std::string ThrownBy(TCall&& Call) {
    try {
        Call();
    } catch (const std::runtime_error& Error) {
        return Error.what();
    }
    return {};
}

}  // namespace

TEST(Channel, APushWaitsWhileItHoldsItsCapacity) {
    TChannel<int> Channel(2);
    ASSERT_TRUE(Channel.Push(1));
    ASSERT_TRUE(Channel.Push(2));
    int Third = 3;
    EXPECT_FALSE(Channel.TryPush(std::move(Third)));

    auto Pushed = std::async(std::launch::async, [&] { return Channel.Push(3); });
    EXPECT_EQ(Pushed.wait_for(Settle), std::future_status::timeout) << "pushed into a full channel";
    int Item = 0;
    ASSERT_TRUE(Channel.Pop(Item));
    EXPECT_EQ(Item, 1);
    EXPECT_TRUE(Pushed.get());
    // First in, first out.
    for (const int Expected : {2, 3}) {
        ASSERT_TRUE(Channel.TryPop(Item));
        EXPECT_EQ(Item, Expected);
    }
    EXPECT_FALSE(Channel.TryPop(Item));
}

// How a channel ends while the other side waits on it.
struct TEndCase {
    const char* Name;
    bool ProducerWaits;  // on a full channel; otherwise a consumer on an empty one
    bool Cancel;         // the consumers' end; otherwise the producers'
    bool WithError;
    bool Throws;  // the waiting side gets the error; otherwise false
};

void PrintTo(const TEndCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class ChannelEnd : public testing::TestWithParam<TEndCase> {};

TEST_P(ChannelEnd, WakesTheSideThatWaits) {
    const TEndCase& C = GetParam();
    TChannel<std::string> Channel(1);
    if (C.ProducerWaits) {
        ASSERT_TRUE(Channel.Push("queued"));
    }
    std::string Item = "mine";
    auto Waiting = std::async(std::launch::async, [&] {
        return ThrownBy([&] {
            const bool Done = C.ProducerWaits ? Channel.Push(std::move(Item)) : Channel.Pop(Item);
            EXPECT_FALSE(Done);
        });
    });
    ASSERT_EQ(Waiting.wait_for(Settle), std::future_status::timeout);

    const std::exception_ptr Error = C.WithError ? Failure("stopped") : nullptr;
    if (C.Cancel)
        Channel.Cancel(Error);
    else
        Channel.Close(Error);
    EXPECT_EQ(Waiting.get(), C.Throws ? "stopped" : "");
    // An item that was not taken stays with its owner.
    EXPECT_EQ(Item, "mine");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelEnd,
    testing::Values(TEndCase{"ProducerCancelled", true, true, false, false},
                    TEndCase{"ProducerCancelledWithAnError", true, true, true, true},
                    TEndCase{"ProducerClosedOut", true, false, false, false},
                    TEndCase{"ConsumerClosed", false, false, false, false},
                    TEndCase{"ConsumerClosedWithAnError", false, false, true, true},
                    TEndCase{"ConsumerCancelled", false, true, true, false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The producer's error reaches the consumer after every item pushed before it,
// and again on every later pop; a cancel drops what was queued.
TEST(Channel, AnErrorCrossesAfterTheItemsBeforeIt) {
    TChannel<int> Closed(4);
    Closed.Push(1);
    Closed.Push(2);
    Closed.Close(Failure("read failed"));
    int Item = 0;
    int Ignored = 9;
    EXPECT_FALSE(Closed.Push(std::move(Ignored)));
    for (const int Expected : {1, 2}) {
        ASSERT_TRUE(Closed.Pop(Item));
        EXPECT_EQ(Item, Expected);
    }
    for (int Again = 0; Again < 2; ++Again)
        EXPECT_EQ(ThrownBy([&] { Closed.Pop(Item); }), "read failed");

    TChannel<int> Cancelled(4);
    Cancelled.Push(1);
    Cancelled.Cancel(Failure("write failed"));
    EXPECT_FALSE(Cancelled.TryPop(Item));
    EXPECT_FALSE(Cancelled.Pop(Item));
    EXPECT_EQ(ThrownBy([&] { Cancelled.Push(2); }), "write failed");
}

// The first error is the one kept: a consumer that gave up, then the
// producer's own failure, names the failure; a second failure does not replace it.
TEST(Channel, TheFirstErrorIsKept) {
    TChannel<int> Channel(1);
    Channel.Cancel();
    EXPECT_TRUE(Channel.Cancelled());
    EXPECT_EQ(ThrownBy([&] { Channel.RethrowError(); }), "");
    Channel.Close(Failure("disk full"));
    Channel.Cancel(Failure("later"));
    EXPECT_EQ(ThrownBy([&] { Channel.RethrowError(); }), "disk full");
}

// Several producers and consumers at once: every item arrives exactly once.
TEST(Channel, EveryItemArrivesOnceAcrossThreads) {
    constexpr int Producers = 3, Consumers = 3, PerProducer = 5000;
    TChannel<int> Channel(2);
    std::vector<std::thread> Threads;
    std::vector<long long> Sums(Consumers, 0);
    std::vector<int> Counts(Consumers, 0);
    for (int Index = 0; Index < Consumers; ++Index)
        Threads.emplace_back([&, Index] {
            int Item = 0;
            while (Channel.Pop(Item)) {
                Sums[Index] += Item;
                ++Counts[Index];
            }
        });
    std::vector<std::thread> Pushers;
    for (int Index = 0; Index < Producers; ++Index)
        Pushers.emplace_back([&, Index] {
            for (int Item = 1; Item <= PerProducer; ++Item) Channel.Push(Item + Index * PerProducer);
        });
    for (std::thread& Thread : Pushers) Thread.join();
    Channel.Close();
    for (std::thread& Thread : Threads) Thread.join();

    const long long All = static_cast<long long>(Producers) * PerProducer;
    EXPECT_EQ(std::accumulate(Counts.begin(), Counts.end(), 0LL), All);
    EXPECT_EQ(std::accumulate(Sums.begin(), Sums.end(), 0LL), All * (All + 1) / 2);
}
