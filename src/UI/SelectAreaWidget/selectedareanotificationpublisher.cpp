/*
 * Keeps a list of raw subscriber pointers and turns one notification into a direct virtual call on
 * each entry except the sender. Both registration functions reject null first, so the loops can
 * call through an entry without testing it. The list has no lock, and the loops walk it while
 * handlers run, so a handler that registers or unregisters could invalidate the iterators in use.
 */
#include "UI/SelectAreaWidget/selectedareanotificationpublisher.h"

#include <algorithm>

#include <boost/current_function.hpp>
#include <boost/throw_exception.hpp>

#include "sdk/core/Exception.h"

namespace Tolbek {
namespace Vistrel {

namespace {

// The caller passes its own function, file and line, so the exception points at the registration
// call that failed and not at this helper.
void CheckSubscriber(ISelectionAreaNotificationSubscriber* subscriber, char const* function, char const* file, int line)
{
    if (subscriber)
        return;
    Tolbek::Exception e;
    e << Tolbek::TagDescription("Notification Subscriber handler is NULL!");
    boost::throw_exception(Tolbek::AddStack(e), boost::source_location(file, line, function));
}

} // namespace

SelectedAreaNotificationPublisher::SelectedAreaNotificationPublisher() {}

void SelectedAreaNotificationPublisher::RegisterNotificationSubscriber(ISelectionAreaNotificationSubscriber* subscriber)
{
    CheckSubscriber(subscriber, BOOST_CURRENT_FUNCTION, __FILE__, __LINE__);
    // A pointer listed twice would get each notification twice.
    if (std::find(m_subscribers.begin(), m_subscribers.end(), subscriber) == m_subscribers.end())
        m_subscribers.push_back(subscriber);
}

void SelectedAreaNotificationPublisher::UnregisterNotificationSubscriber(ISelectionAreaNotificationSubscriber* subscriber)
{
    CheckSubscriber(subscriber, BOOST_CURRENT_FUNCTION, __FILE__, __LINE__);
    // remove moves the kept pointers forward in their old order, so the delivery order survives.
    m_subscribers.erase(std::remove(m_subscribers.begin(), m_subscribers.end(), subscriber), m_subscribers.end());
}

void SelectedAreaNotificationPublisher::NotifySelectedAreaChanged(ISelectionAreaNotificationSubscriber* sender, QRect area)
{
    for (ISelectionAreaNotificationSubscriber* subscriber : m_subscribers) {
        if (subscriber != sender)
            subscriber->OnSelectedAreaChanged(area);
    }
}

void SelectedAreaNotificationPublisher::NotifyStartSelectedAreaChange(ISelectionAreaNotificationSubscriber* sender,
                                                                      QPoint point)
{
    for (ISelectionAreaNotificationSubscriber* subscriber : m_subscribers) {
        if (subscriber != sender)
            subscriber->OnStartSelectedAreaChange(point);
    }
}

void SelectedAreaNotificationPublisher::NotifyStopSelectedAreaChange(ISelectionAreaNotificationSubscriber* sender,
                                                                     QRect area)
{
    for (ISelectionAreaNotificationSubscriber* subscriber : m_subscribers) {
        if (subscriber != sender)
            subscriber->OnStopSelectedAreaChange(area);
    }
}

void SelectedAreaNotificationPublisher::NotifyAreaDidSelected(ISelectionAreaNotificationSubscriber* sender,
                                                              Tolbek::Core::Property provider)
{
    // Handlers get a reference to this function's own parameter, which ends with the call; one
    // that needs the tree later must keep its own Property.
    for (ISelectionAreaNotificationSubscriber* subscriber : m_subscribers) {
        if (subscriber != sender)
            subscriber->OnAreaDidSelected(provider);
    }
}

} // namespace Vistrel
} // namespace Tolbek
