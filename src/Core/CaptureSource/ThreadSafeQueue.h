#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <limits>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

namespace Tolbek {

// Thrown by ThreadSafeQueue::WaitAndPop once the queue is released and nothing is left in it.
class QueueReleasedException : public std::exception
{
};

// A locked queue of media items (intrusive pointers with GetTimeStamp) handed from one producer
// thread to its readers.
//
// Push never blocks. The optional bound is applied by the reader: each pop that leaves more than
// the bound behind discards one further item, so a reader that fell behind catches up.
//
// ReleaseQueue closes the queue: later pushes are dropped, every waiting reader wakes, and readers
// still receive every item queued before the release; only an empty released queue throws
// QueueReleasedException. ResetQueue re-arms a released queue (and empties it).
template <typename T>
class ThreadSafeQueue
{
public:
    explicit ThreadSafeQueue(int maxSize)
        : m_released(false)
        , m_maxSize(maxSize < 0 ? std::numeric_limits<std::uint64_t>::max()
                                : static_cast<std::uint64_t>(maxSize))
    {
    }

    ThreadSafeQueue(ThreadSafeQueue const&) = delete;
    ThreadSafeQueue& operator=(ThreadSafeQueue const&) = delete;

    // Appends the item and returns the time stamp of the oldest queued item; a released queue
    // drops the item and returns 0.
    std::int64_t Push(T item)
    {
        boost::unique_lock<boost::mutex> lock(m_mutex);
        if (m_released)
            return 0;
        m_items.push_back(item);
        std::int64_t const front = m_items.front()->GetTimeStamp();
        lock.unlock();
        m_condition.notify_one();
        return front;
    }

    // Waits for an item and moves the oldest into out. Throws QueueReleasedException when the
    // queue is released and empty. While the queue is open and bounded, a pop that leaves more
    // than the bound behind also discards the next-oldest item; a released queue hands out all
    // it still holds.
    void WaitAndPop(T& out)
    {
        boost::unique_lock<boost::mutex> lock(m_mutex);
        while (m_items.empty() && !m_released)
            m_condition.wait(lock);
        if (m_items.empty())
            throw QueueReleasedException();
        out = m_items.front();
        m_items.pop_front();
        if (!m_released && m_maxSize != 0 && m_items.size() > m_maxSize)
            m_items.pop_front();
    }

    // Closes the queue and wakes every waiting reader. Does nothing on a released queue.
    void ReleaseQueue()
    {
        {
            boost::lock_guard<boost::mutex> lock(m_mutex);
            if (m_released)
                return;
            m_released = true;
        }
        m_condition.notify_all();
    }

    // Re-arms the queue: open again and empty.
    void ResetQueue()
    {
        std::deque<T> dropped;
        {
            boost::lock_guard<boost::mutex> lock(m_mutex);
            m_released = false;
            dropped.swap(m_items);
        }
    }

    bool IsReleased() const
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        return m_released;
    }

    std::size_t Size() const
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        return m_items.size();
    }

private:
    mutable boost::mutex m_mutex;
    std::deque<T> m_items;
    boost::condition_variable m_condition;
    bool m_released;
    std::uint64_t m_maxSize;
};

} // namespace Tolbek
