// The media frames the capture sources hand out: 32-bit BGRA pictures, one plane, rows of the
// picture's own width. Until the media library's frames are in the tree, a plain frame of our own
// stands here behind MacUtils::CreateVideoFrame; switching means changing only this file.
#include "Platforms/MacOS/Utils/MacUtils.h"

#include "sdk/core/Blob.h"
#include "sdk/core/RefCount.h"

namespace Tolbek {
namespace Vistrel {
namespace MacUtils {
namespace {

class BgraFrame : public Tolbek::Proc::IDataVideo
{
public:
    BgraFrame(int width, int height)
        : m_width(width), m_height(height), m_pixels(static_cast<std::size_t>(width) * height * 4)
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
