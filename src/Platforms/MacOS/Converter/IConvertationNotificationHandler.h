#pragma once

namespace Tolbek {
namespace Vistrel {

// Receives a conversion job's reports, on the job's thread.
class IConvertationNotificationHandler {
public:
    virtual void HandleStatusNotification(int status) = 0;
    virtual void HandleProgressNotification(int progress) = 0;

protected:
    ~IConvertationNotificationHandler() = default;
};

}  // namespace Vistrel
}  // namespace Tolbek
