/*
 * Holds the numbers of one cursor sample and packs them into a fixed 32-byte block. Position and
 * shape are fixed at creation, while time stamp and duration stay 0 until their setters are
 * called.
 */
#include "Core/CaptureSource/Cursor/DataCursorMovement.h"

#include <cstring>

namespace Tolbek {
namespace Vistrel {

DataCursorMovement::DataCursorMovement(int x, int y, int shape)
    : m_x(x), m_y(y), m_shape(shape), m_timeStamp(0), m_duration(0)
{
}

DataCursorMovement::~DataCursorMovement() {}

boost::intrusive_ptr<DataCursorMovement> DataCursorMovement::Create(int x, int y, int shape)
{
    return boost::intrusive_ptr<DataCursorMovement>(new DataCursorMovement(x, y, shape));
}

boost::intrusive_ptr<DataCursorMovement> DataCursorMovement::Clone() const
{
    return boost::intrusive_ptr<DataCursorMovement>();
}

Tolbek::Blob DataCursorMovement::GetData() const
{
    Tolbek::Blob blob(32);
    std::uint8_t* bytes = blob.Data();
    std::memcpy(bytes + 0, &m_x, 4);
    std::memcpy(bytes + 4, &m_y, 4);
    std::memcpy(bytes + 8, &m_shape, 4);
    // The three 32-bit values end at byte 12; starting at 16 puts both 64-bit values at offsets
    // divisible by 8.
    std::memcpy(bytes + 16, &m_timeStamp, 8);
    std::memcpy(bytes + 24, &m_duration, 8);
    return blob;
}

} // namespace Vistrel
} // namespace Tolbek
