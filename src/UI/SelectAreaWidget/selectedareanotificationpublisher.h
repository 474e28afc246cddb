#pragma once

#include <QPoint>
#include <QRect>

#include <vector>

#include "sdk/core/Property.h"

namespace Tolbek {
namespace Vistrel {

// A participant in changes of the capture area: the main window and the area windows. Rectangles
// and points are in the area windows' local coordinates (origin at the top-left corner of the
// bounding rectangle of all screens).
class ISelectionAreaNotificationSubscriber
{
public:
    virtual ~ISelectionAreaNotificationSubscriber() {}
    // The area has changed (during a drag, or set from outside).
    virtual void OnSelectedAreaChanged(QRect area) = 0;
    // The user has begun a change by pressing the left mouse button at the point.
    virtual void OnStartSelectedAreaChange(QPoint point) = 0;
    // A change has ended; the rectangle is the result.
    virtual void OnStopSelectedAreaChange(QRect area) = 0;
    // The full-screen selection has ended: the chosen screen provider tree, or an empty tree when
    // the user cancelled.
    virtual void OnAreaDidSelected(Tolbek::Core::Property const& provider) = 0;
};

// Hands a change of one participant to every other one, at once and on the calling thread.
class ISelectedAreaNotificationPublisher
{
public:
    virtual ~ISelectedAreaNotificationPublisher() {}
    virtual void RegisterNotificationSubscriber(ISelectionAreaNotificationSubscriber* subscriber) = 0;
    virtual void UnregisterNotificationSubscriber(ISelectionAreaNotificationSubscriber* subscriber) = 0;
    // Each notification reaches every registered subscriber but the sender, in registration order;
    // a null sender reaches all of them.
    virtual void NotifySelectedAreaChanged(ISelectionAreaNotificationSubscriber* sender, QRect area) = 0;
    virtual void NotifyStartSelectedAreaChange(ISelectionAreaNotificationSubscriber* sender, QPoint point) = 0;
    virtual void NotifyStopSelectedAreaChange(ISelectionAreaNotificationSubscriber* sender, QRect area) = 0;
    virtual void NotifyAreaDidSelected(ISelectionAreaNotificationSubscriber* sender,
                                       Tolbek::Core::Property provider) = 0;
};

// The one publisher of the program. Subscribers are not owned: each unregisters itself before it
// goes. Registering or unregistering from inside a notification is not allowed.
class SelectedAreaNotificationPublisher : public ISelectedAreaNotificationPublisher
{
public:
    SelectedAreaNotificationPublisher();

    // A null subscriber throws Tolbek::Exception ("Notification Subscriber handler is NULL!"); a
    // subscriber already registered is not added again.
    void RegisterNotificationSubscriber(ISelectionAreaNotificationSubscriber* subscriber) override;
    // A null subscriber throws as above; one that is not registered is ignored.
    void UnregisterNotificationSubscriber(ISelectionAreaNotificationSubscriber* subscriber) override;

    void NotifySelectedAreaChanged(ISelectionAreaNotificationSubscriber* sender, QRect area) override;
    void NotifyStartSelectedAreaChange(ISelectionAreaNotificationSubscriber* sender, QPoint point) override;
    void NotifyStopSelectedAreaChange(ISelectionAreaNotificationSubscriber* sender, QRect area) override;
    void NotifyAreaDidSelected(ISelectionAreaNotificationSubscriber* sender, Tolbek::Core::Property provider) override;

private:
    std::vector<ISelectionAreaNotificationSubscriber*> m_subscribers;
};

} // namespace Vistrel
} // namespace Tolbek
