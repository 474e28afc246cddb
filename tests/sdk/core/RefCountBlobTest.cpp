/*
 * Checks the lifetime rules of shared objects: an intrusive reference count reached through two
 * interfaces, and blobs whose copies share one block of bytes. Destruction is observed through a
 * global counter for the counted class and through a weak_ptr for the blob's owner. A last short
 * test covers the tree built for statistics.
 */
#include "sdk/core/Blob.h"
#include "sdk/core/RefCount.h"
#include "sdk/core/Statistics.h"

#include <atomic>
#include <thread>
#include <vector>

#include <boost/intrusive_ptr.hpp>
#include <gtest/gtest.h>

#include "sdk/proc/IStream.h"

namespace {

// Raised by the destructor of Both, and set to 0 by each test that reads it. It is atomic because
// the last release may happen on any thread.
std::atomic<int> g_destroyed{0};

// Two interfaces over one virtual IRefCountable base, as the capture sources are built.
class IFirst : public virtual Tolbek::IRefCountable {
public:
    virtual int First() const = 0;
};
class ISecond : public virtual Tolbek::IRefCountable {
public:
    virtual int Second() const = 0;
};

// Counted by the helper, which sits under the first interface and serves the second as well.
class Both : public Tolbek::RefCounted<IFirst>, public ISecond {
public:
    ~Both() override { ++g_destroyed; }
    int First() const override { return 1; }
    int Second() const override { return 2; }
};

} // namespace

TEST(RefCount, IntrusivePointersShareOneCountAcrossInterfaces)
{
    g_destroyed = 0;
    boost::intrusive_ptr<IFirst> first(new Both);
    EXPECT_EQ(first->GetRefCount(), 1);
    // IFirst and ISecond are unrelated types, so the cross cast has to go through the complete
    // object at run time. The count of 2 shows that both pointers reach the same counter.
    boost::intrusive_ptr<ISecond> second(dynamic_cast<ISecond*>(first.get()));
    EXPECT_EQ(second->GetRefCount(), 2);
    first.reset();
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(second->Second(), 2);
    second.reset();
    EXPECT_EQ(g_destroyed, 1);
}

TEST(RefCount, ConcurrentAddRefAndReleaseKeepCount)
{
    g_destroyed = 0;
    // This reference is held throughout, so the count cannot fall to zero while the threads make
    // and drop 4 * 10000 copies. A lost update would leave a final count other than 1, or destroy
    // the object early.
    boost::intrusive_ptr<IFirst> keep(new Both);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([keep] {
            for (int i = 0; i < 10000; ++i) {
                boost::intrusive_ptr<IFirst> copy = keep;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(keep->GetRefCount(), 1);
    keep.reset();
    EXPECT_EQ(g_destroyed, 1);
}

TEST(RefCount, CopiedCounterStartsAtZero)
{
    Tolbek::RefCountImpl a;
    a.AddRefImpl();
    a.AddRefImpl();
    // The count belongs to the object and not to its value: neither copying nor assigning carries
    // over the 2 held by a.
    Tolbek::RefCountImpl b(a);
    EXPECT_EQ(b.GetRefCountImpl(), 0);
    b = a;
    EXPECT_EQ(b.GetRefCountImpl(), 0);
    // ReleaseImpl returns the count that remains, here 2 - 1.
    EXPECT_EQ(a.ReleaseImpl(), 1);
}

TEST(Blob, CopiesShareBytesAndCloneCopies)
{
    unsigned char const bytes[] = {1, 2, 3, 4};
    Tolbek::Blob blob(bytes, sizeof bytes);
    EXPECT_EQ(blob.Size(), 4u);
    Tolbek::Blob shared = blob;
    shared.Data()[0] = 9;
    EXPECT_EQ(blob.Data()[0], 9);
    Tolbek::Blob clone = blob.Clone();
    clone.Data()[1] = 7;
    EXPECT_EQ(blob.Data()[1], 2);

    EXPECT_TRUE(Tolbek::Blob().Empty());
    Tolbek::Blob zeroed(16);
    for (std::size_t i = 0; i < zeroed.Size(); ++i)
        EXPECT_EQ(zeroed.Data()[i], 0);

    // Borrowed bytes live as long as the last copy.
    auto owner = std::make_shared<std::vector<std::uint8_t>>(8, 5);
    // The blob points at the vector's bytes without copying them and holds a share of the owner.
    // After owner.reset() that share alone keeps the vector alive, until the blob is assigned
    // over.
    Tolbek::Blob borrowed(owner->data(), owner->size(), owner);
    std::weak_ptr<std::vector<std::uint8_t>> watch = owner;
    owner.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(borrowed.Data()[7], 5);
    borrowed = Tolbek::Blob();
    EXPECT_TRUE(watch.expired());
}

TEST(Statistics, PlaceholderTree)
{
    Tolbek::Core::Property root = Tolbek::Core::GetRootItem();
    root.Add(Tolbek::Core::MakeStatistics("GetStatistic", 0, 0));
    ASSERT_EQ(root.Count(), 1u);
    EXPECT_EQ(root[0ul].GetName(), "GetStatistic");
    EXPECT_EQ(root[0ul]["value"].GetInt64(), 0);
}
