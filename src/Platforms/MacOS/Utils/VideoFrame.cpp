// The media frames the capture sources hand out: the media library's 32-bit BGRA pictures.
#include "Platforms/MacOS/Utils/MacUtils.h"

#include "sdk/proc/DataFF.h"

namespace Tolbek {
namespace Vistrel {
namespace MacUtils {

namespace {
constexpr int kMaxSide = 16384;  // the largest picture side the media library takes
}

boost::intrusive_ptr<Tolbek::Proc::IDataVideo> CreateVideoFrame(int width, int height)
{
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return nullptr;
    return Tolbek::Proc::DataVideoFF::CreateUninitialized(static_cast<std::uint32_t>(width),
                                                          static_cast<std::uint32_t>(height));
}

} // namespace MacUtils
} // namespace Vistrel
} // namespace Tolbek
