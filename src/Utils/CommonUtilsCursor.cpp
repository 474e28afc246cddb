#include "Utils/CommonUtils.h"

#include "Platforms/MacOS/Utils/MacUtils.h"

namespace Tolbek {
namespace Vistrel {
namespace CommonUtils {

QPoint CursorPosition()
{
    return MacUtils::CursorPosition();
}

} // namespace CommonUtils
} // namespace Vistrel
} // namespace Tolbek
