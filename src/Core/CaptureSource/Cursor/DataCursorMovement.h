#pragma once

#include <cstdint>

#include <boost/intrusive_ptr.hpp>

#include "Core/CaptureSource/ICursorMovementCaptureSource.h"
#include "sdk/core/Lock.h"
#include "sdk/core/RefCount.h"

namespace Tolbek {
namespace Vistrel {

// One cursor sample: the pointer position in global pixels, the shape number, the time stamp in
// microseconds since the tracker's capture start and the frame interval in milliseconds.
class DataCursorMovement : public Tolbek::RefCounted<IDataCursorMovement>, public Tolbek::LockImpl
{
public:
    // A new sample; the returned pointer holds the only reference.
    static boost::intrusive_ptr<DataCursorMovement> Create(int x, int y, int shape);
    // Samples are not copied: always null.
    boost::intrusive_ptr<DataCursorMovement> Clone() const;

    ~DataCursorMovement() override;

    long long GetDuration() const override { return m_duration; }
    void SetDuration(long long duration) override { m_duration = duration; }
    long long GetTimeStamp() const override { return m_timeStamp; }
    void SetTimeStamp(long long timeStamp) override { m_timeStamp = timeStamp; }
    void CutFromBegin(long long) override {}
    void CutFromCenter(long long, long long) override {}
    void CutFromEnd(long long) override {}
    // 32 bytes, native order: x, y, shape (int32 each), 4 bytes of zero, time stamp, duration
    // (int64 each).
    Tolbek::Blob GetData() const override;

    QPoint GetPosition() const override { return QPoint(m_x, m_y); }
    int GetShape() const override { return m_shape; }

private:
    DataCursorMovement(int x, int y, int shape);

    std::int32_t m_x;
    std::int32_t m_y;
    std::int32_t m_shape;
    std::int64_t m_timeStamp;
    std::int64_t m_duration;
};

} // namespace Vistrel
} // namespace Tolbek
