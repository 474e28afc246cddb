// The media frames the capture sources hand out: 32-bit BGRA pictures, one plane, rows of the
// picture's own width. Until the media library's frames are in the tree, a plain frame of our own
// stands here behind MacUtils::CreateVideoFrame; switching means changing only this file.
#include "Platforms/MacOS/Utils/MacUtils.h"

#include <memory>
#include <mutex>
#include <vector>

#include "sdk/core/Blob.h"
#include "sdk/core/RefCount.h"

namespace Tolbek {
namespace Vistrel {
namespace MacUtils {
namespace {

// Pixel buffers of released frames, kept for the next frames of the same size: a recording asks for
// one size again and again, and fresh memory of a whole screen costs page faults at every frame.
class BufferPool
{
public:
    static BufferPool& Instance()
    {
        static BufferPool* pool = new BufferPool;  // never destroyed: frames may outlive static data
        return *pool;
    }

    std::shared_ptr<std::uint8_t> Take(std::size_t size)
    {
        std::uint8_t* buffer = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (size != m_size) {
                for (std::uint8_t* b : m_free)
                    delete[] b;
                m_free.clear();
                m_size = size;
            }
            if (!m_free.empty()) {
                buffer = m_free.back();
                m_free.pop_back();
            }
        }
        if (!buffer)
            buffer = new std::uint8_t[size];
        return std::shared_ptr<std::uint8_t>(buffer, [size](std::uint8_t* b) { Instance().Give(b, size); });
    }

private:
    void Give(std::uint8_t* buffer, std::size_t size)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (size == m_size && m_free.size() < kKept)
            m_free.push_back(buffer);
        else
            delete[] buffer;
    }

    static constexpr std::size_t kKept = 4;
    std::mutex m_mutex;
    std::size_t m_size = 0;
    std::vector<std::uint8_t*> m_free;
};

Tolbek::Blob PooledPixels(std::size_t size)
{
    std::shared_ptr<std::uint8_t> buffer = BufferPool::Instance().Take(size);
    std::uint8_t* data = buffer.get();
    return Tolbek::Blob(data, size, std::shared_ptr<void const>(std::move(buffer)));
}

class BgraFrame : public Tolbek::Proc::IDataVideo
{
public:
    // The pixels are not cleared: the caller writes every one of them.
    BgraFrame(int width, int height)
        : m_width(width), m_height(height), m_pixels(PooledPixels(static_cast<std::size_t>(width) * height * 4))
    {
    }

    long AddRef() const override { return m_refCount.AddRefImpl(); }
    long GetRefCount() const override { return m_refCount.GetRefCountImpl(); }
    long Release() const override
    {
        long const left = m_refCount.ReleaseImpl();
        if (left == 0)
            delete this;
        return left;
    }

    long long GetDuration() const override { return m_duration; }
    void SetDuration(long long duration) override { m_duration = duration; }
    long long GetTimeStamp() const override { return m_timeStamp; }
    void SetTimeStamp(long long timeStamp) override { m_timeStamp = timeStamp; }
    void CutFromBegin(long long) override {}
    void CutFromCenter(long long, long long) override {}
    void CutFromEnd(long long) override {}
    Tolbek::Blob GetData() const override { return m_pixels; }

    int GetWidth() const override { return m_width; }
    int GetHeight() const override { return m_height; }
    int GetRowLength() const override { return m_width; }
    int GetRowCount() const override { return m_height; }

private:
    Tolbek::RefCountImpl m_refCount;
    int m_width;
    int m_height;
    long long m_timeStamp = 0;
    long long m_duration = 0;
    Tolbek::Blob m_pixels;
};

} // namespace

boost::intrusive_ptr<Tolbek::Proc::IDataVideo> CreateVideoFrame(int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    return boost::intrusive_ptr<Tolbek::Proc::IDataVideo>(new BgraFrame(width, height));
}

} // namespace MacUtils
} // namespace Vistrel
} // namespace Tolbek
