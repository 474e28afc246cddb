#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace Tolbek {

// A run of bytes and their count. Copies are cheap and share the same bytes: writing through
// one copy is seen by all of them (a media item hands out its payload this way). The bytes
// live as long as any copy does.
class Blob {
public:
    // No bytes.
    Blob() noexcept : m_data(nullptr), m_size(0) {}

    // size zeroed bytes of its own.
    explicit Blob(std::size_t size)
    {
        auto storage = std::make_shared<std::vector<std::uint8_t>>(size, 0);
        m_data = storage->data();
        m_size = size;
        m_owner = std::move(storage);
    }

    // A copy of size bytes at data.
    Blob(void const* data, std::size_t size) : Blob(size)
    {
        if (size != 0)
            std::memcpy(m_data, data, size);
    }

    // Bytes that owner keeps alive (a frame buffer, for example); nothing is copied.
    Blob(void* data, std::size_t size, std::shared_ptr<void const> owner) noexcept
        : m_data(static_cast<std::uint8_t*>(data)), m_size(size), m_owner(std::move(owner))
    {
    }

    std::uint8_t* Data() const noexcept { return m_data; }
    std::size_t Size() const noexcept { return m_size; }
    bool Empty() const noexcept { return m_size == 0; }

    // A blob with its own copy of these bytes.
    Blob Clone() const { return Blob(m_data, m_size); }

private:
    std::uint8_t* m_data;
    std::size_t m_size;
    std::shared_ptr<void const> m_owner;
};

} // namespace Tolbek
