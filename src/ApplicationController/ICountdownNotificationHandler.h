#pragma once

// Called by the countdown window once, when its count reaches zero. The handler may delete the
// countdown window during the call.
class ICountdownNotificationHandler
{
public:
    virtual ~ICountdownNotificationHandler() {}
    virtual void ProcessCountdownNotification() = 0;
};
