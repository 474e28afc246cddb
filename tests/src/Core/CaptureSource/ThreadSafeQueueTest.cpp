#include "Core/CaptureSource/ThreadSafeQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Item
{
    explicit Item(std::int64_t stamp) : stamp(stamp) {}
    std::int64_t GetTimeStamp() const { return stamp; }
    std::int64_t stamp;
};
typedef std::shared_ptr<Item> ItemPtr;
typedef Tolbek::ThreadSafeQueue<ItemPtr> Queue;

void PushStamps(Queue& queue, std::int64_t from, std::int64_t to)
{
    for (std::int64_t s = from; s <= to; ++s)
        queue.Push(std::make_shared<Item>(s));
}

std::int64_t Pop(Queue& queue)
{
    ItemPtr item;
    queue.WaitAndPop(item);
    return item->stamp;
}

TEST(ThreadSafeQueue, PushReturnsTheOldestStamp)
{
    Queue queue(0);
    EXPECT_EQ(queue.Push(std::make_shared<Item>(7)), 7);
    EXPECT_EQ(queue.Push(std::make_shared<Item>(9)), 7);
    EXPECT_EQ(Pop(queue), 7);
    EXPECT_EQ(queue.Push(std::make_shared<Item>(11)), 9);
}

// The bound is applied by the reader: a pop that leaves more than the bound behind discards
// the next-oldest item as well, so a reader that fell behind gets every other item until it has
// caught up.
TEST(ThreadSafeQueue, ReaderAppliesTheBound)
{
    struct Case
    {
        int bound;
        int queued;
        std::set<std::int64_t> discarded;
    };
    Case const cases[] = {
        {30, 32, {2}},
        {0, 40, {}}, // no bound: nothing is ever discarded
        {2, 5, {2}},
        {2, 3, {}},
        {3, 9, {2, 4, 6}},
        {-1, 5, {}}, // a negative bound never bounds
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "bound " << c.bound << ", queued " << c.queued);
        Queue queue(c.bound);
        PushStamps(queue, 1, c.queued);
        std::vector<std::int64_t> expected;
        for (std::int64_t s = 1; s <= c.queued; ++s)
            if (!c.discarded.count(s))
                expected.push_back(s);
        std::vector<std::int64_t> popped;
        while (queue.Size() > 0)
            popped.push_back(Pop(queue));
        EXPECT_EQ(popped, expected);
    }
}

TEST(ThreadSafeQueue, ReleaseWakesEveryWaitingReader)
{
    Queue queue(0);
    std::atomic<int> released(0);
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            ItemPtr item;
            try {
                queue.WaitAndPop(item);
            } catch (Tolbek::QueueReleasedException const&) {
                ++released;
            }
        });
    }
    // Whether or not the readers are waiting yet, each must end with the exception.
    queue.ReleaseQueue();
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(released.load(), 4);
}

// Release closes the queue: nothing more goes in, everything queued before still comes out,
// and only then do readers get the exception.
TEST(ThreadSafeQueue, ReleaseClosesWithoutDiscarding)
{
    for (int bound : {0, 2}) {
        SCOPED_TRACE(bound);
        Queue queue(bound);
        PushStamps(queue, 1, 5);
        queue.ReleaseQueue();
        queue.ReleaseQueue(); // a second release does nothing
        EXPECT_EQ(queue.Push(std::make_shared<Item>(6)), 0);
        std::vector<std::int64_t> popped;
        ItemPtr item;
        EXPECT_THROW(
            {
                for (;;) {
                    queue.WaitAndPop(item);
                    popped.push_back(item->stamp);
                }
            },
            Tolbek::QueueReleasedException);
        EXPECT_EQ(popped, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    }
}

TEST(ThreadSafeQueue, ResetRearmsAndEmpties)
{
    Queue queue(0);
    PushStamps(queue, 1, 3);
    queue.ReleaseQueue();
    queue.ResetQueue();
    EXPECT_FALSE(queue.IsReleased());
    EXPECT_EQ(queue.Size(), 0u);
    EXPECT_EQ(queue.Push(std::make_shared<Item>(10)), 10);
    EXPECT_EQ(Pop(queue), 10);

    // Re-arming an open queue empties it too.
    PushStamps(queue, 20, 21);
    queue.ResetQueue();
    EXPECT_EQ(queue.Size(), 0u);
}

TEST(ThreadSafeQueue, ReaderWaitsForALatePush)
{
    Queue queue(0);
    std::int64_t got = -1;
    std::thread reader([&] { got = Pop(queue); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    queue.Push(std::make_shared<Item>(42));
    reader.join();
    EXPECT_EQ(got, 42);
}

} // namespace
