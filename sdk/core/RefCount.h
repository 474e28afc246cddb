#pragma once

#include <atomic>
#include <cassert>

namespace Tolbek {

// Base of every reference-counted interface. Interfaces derive from it virtually, so an object
// that implements several of them holds one counter. The last Release deletes the object.
class IRefCountable {
public:
    virtual ~IRefCountable() = default;

    // Each returns the count after the operation.
    virtual long AddRef() const = 0;
    virtual long GetRefCount() const = 0;
    virtual long Release() const = 0;
};

// Thread-safe counter that implementations embed and forward to:
//
//   long AddRef() const override { return m_refCount.AddRefImpl(); }
//   long GetRefCount() const override { return m_refCount.GetRefCountImpl(); }
//   long Release() const override {
//       const long left = m_refCount.ReleaseImpl();
//       if (left == 0) delete this;
//       return left;
//   }
//
// A new counter starts at 0 (boost::intrusive_ptr takes the first reference). Copying an
// object never copies its count: a copy starts at 0 and assignment leaves the count alone.
class RefCountImpl {
public:
    RefCountImpl() noexcept : m_count(0) {}
    RefCountImpl(RefCountImpl const&) noexcept : m_count(0) {}
    RefCountImpl& operator=(RefCountImpl const&) noexcept { return *this; }

    long AddRefImpl() const noexcept { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }

    long ReleaseImpl() const noexcept
    {
        const long left = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
        assert(left >= 0 && "Release without a matching AddRef");
        return left;
    }

    long GetRefCountImpl() const noexcept { return m_count.load(std::memory_order_acquire); }

private:
    mutable std::atomic<long> m_count;
};

// The counting of an implementation, written once: derive from RefCounted<Interface> instead of
// Interface (further interfaces may follow as plain bases; they share the one virtual IRefCountable,
// whose three operations this class then implements for the whole object).
//
//   class Source : public RefCounted<IVideoSource>, public IControl { ... };
template <class Interface>
class RefCounted : public Interface {
public:
    using Interface::Interface;

    long AddRef() const override { return m_refCount.AddRefImpl(); }
    long GetRefCount() const override { return m_refCount.GetRefCountImpl(); }
    long Release() const override
    {
        const long left = m_refCount.ReleaseImpl();
        if (left == 0) delete this;
        return left;
    }

private:
    RefCountImpl m_refCount;
};

// Hooks for boost::intrusive_ptr, found by argument-dependent lookup for every class that
// derives from IRefCountable.
inline void intrusive_ptr_add_ref(IRefCountable const* object) { object->AddRef(); }
inline void intrusive_ptr_release(IRefCountable const* object) { object->Release(); }

} // namespace Tolbek
