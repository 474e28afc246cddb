#include "sdk/proc/PicturePool.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Tolbek {
namespace Proc {

namespace {

// A recording uses a handful of sizes (grab, output, encoder planes); a size change during one
// (a resized window) leaves its old pools to be released.
constexpr std::size_t KEPT_SIZES = 8;

struct Pool {
    std::size_t bytes;
    AVBufferPool* pool;
    std::uint64_t lastUse;
};

class Pools {
public:
    ~Pools()
    {
        for (Pool& p : m_pools)
            av_buffer_pool_uninit(&p.pool);
    }

    AVBufferRef* Get(std::size_t bytes)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_clock;
        auto it = std::find_if(m_pools.begin(), m_pools.end(), [bytes](Pool const& p) { return p.bytes == bytes; });
        if (it == m_pools.end()) {
            if (m_pools.size() >= KEPT_SIZES) {
                auto oldest = std::min_element(m_pools.begin(), m_pools.end(),
                                               [](Pool const& a, Pool const& b) { return a.lastUse < b.lastUse; });
                av_buffer_pool_uninit(&oldest->pool);   // freed when its last buffer comes back
                m_pools.erase(oldest);
            }
            AVBufferPool* pool = av_buffer_pool_init(bytes, nullptr);
            if (!pool)
                return nullptr;
            m_pools.push_back(Pool{bytes, pool, m_clock});
            it = m_pools.end() - 1;
        }
        it->lastUse = m_clock;
        return av_buffer_pool_get(it->pool);
    }

private:
    std::mutex m_mutex;
    std::vector<Pool> m_pools;
    std::uint64_t m_clock = 0;
};

} // namespace

AVBufferRef* GetPooledBuffer(std::size_t bytes)
{
    static Pools* pools = new Pools();   // outlives every picture, also those freed at exit
    return pools->Get(bytes);
}

} // namespace Proc
} // namespace Tolbek
