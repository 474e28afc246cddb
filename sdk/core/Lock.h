#pragma once

#include <boost/thread/mutex.hpp>

namespace Tolbek {

// A lock that an object carries as a base class. It is BasicLockable, so
// boost::lock_guard<LockImpl const> / boost::unique_lock<LockImpl const> work on it, and also
// from const member functions.
class LockImpl {
public:
    LockImpl() = default;
    LockImpl(LockImpl const&) {}
    LockImpl& operator=(LockImpl const&) { return *this; }

    void lock() const { m_mutex.lock(); }
    void unlock() const { m_mutex.unlock(); }
    bool try_lock() const { return m_mutex.try_lock(); }

    boost::mutex& GetMutex() const { return m_mutex; }

protected:
    ~LockImpl() = default;

private:
    mutable boost::mutex m_mutex;
};

} // namespace Tolbek
