// The area notification publisher: who hears a notification, in which order, and with what.

#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>

#include <functional>
#include <map>
#include <memory>

#include "AreaTestSupport.h"
#include "Core/Interfaces/Property.h"
#include "sdk/core/Exception.h"

using AreaTests::RecordingSubscriber;
using Tolbek::Vistrel::SelectedAreaNotificationPublisher;

namespace {

// Names stand for the three subscribers the test creates. Another name would make the map insert a
// null pointer, and the publisher throws on null.
struct DeliveryCase {
    char const* name;
    std::vector<std::string> registered;    // in this order, repeats included
    std::vector<std::string> unregistered;  // afterwards
    char const* sender;                      // "" for a null sender
    std::vector<std::string> expected;       // who hears it, in order
};

class PublisherDelivery : public ::testing::TestWithParam<DeliveryCase>
{
};

TEST_P(PublisherDelivery, ReachesEveryOtherSubscriberInRegistrationOrder)
{
    DeliveryCase const& c = GetParam();
    std::vector<std::string> log;
    // Owns the subscribers and is declared before the publisher, so they are destroyed after it
    // and its raw pointers stay valid for its whole life.
    std::map<std::string, std::unique_ptr<RecordingSubscriber>> subscribers;
    // All three exist in each case, which lets a case unregister or send from a subscriber that
    // was never registered.
    for (char const* name : {"S1", "S2", "S3"})
        subscribers[name].reset(new RecordingSubscriber(name, &log));

    SelectedAreaNotificationPublisher publisher;
    for (std::string const& name : c.registered)
        publisher.RegisterNotificationSubscriber(subscribers[name].get());
    for (std::string const& name : c.unregistered)
        publisher.UnregisterNotificationSubscriber(subscribers[name].get());

    RecordingSubscriber* sender = *c.sender ? subscribers[c.sender].get() : nullptr;
    publisher.NotifySelectedAreaChanged(sender, QRect(1, 2, 3, 4));

    // Expands names to log lines: QRect(1, 2, 3, 4) is x, y, width, height, so "S1" becomes
    // "S1:changed(1,2 3x4)".
    std::vector<std::string> expected;
    for (std::string const& name : c.expected)
        expected.push_back(name + ":changed(1,2 3x4)");
    // Comparing the whole log checks the order, repeated deliveries and the sender's absence in
    // one step.
    EXPECT_EQ(expected, log);
}

// Registering S1, S2, S1 must give S1, S2: the repeat neither adds a delivery nor moves S1 behind
// S2.
INSTANTIATE_TEST_SUITE_P(
    Cases, PublisherDelivery,
    ::testing::Values(
        DeliveryCase{"SenderIsSkipped", {"S1", "S2", "S3"}, {}, "S2", {"S1", "S3"}},
        DeliveryCase{"NullSenderReachesAll", {"S1", "S2", "S3"}, {}, "", {"S1", "S2", "S3"}},
        DeliveryCase{"RegisteredTwiceHearsOnce", {"S1", "S2", "S1"}, {}, "", {"S1", "S2"}},
        DeliveryCase{"UnregisteredKeepsOthersOrder", {"S1", "S2", "S3"}, {"S2"}, "", {"S1", "S3"}},
        DeliveryCase{"UnregisteringAStrangerChangesNothing", {"S1"}, {"S3"}, "", {"S1"}},
        DeliveryCase{"SenderNotRegistered", {"S1", "S3"}, {}, "S2", {"S1", "S3"}},
        DeliveryCase{"NobodyRegistered", {}, {}, "", {}}),
    [](::testing::TestParamInfo<DeliveryCase> const& info) { return std::string(info.param.name); });

// Each notification calls the matching operation with the value unchanged.
TEST(Publisher, EachNotificationCarriesItsValue)
{
    // Gets no shared log, so its entries are read back through its own log member.
    RecordingSubscriber other("O");
    SelectedAreaNotificationPublisher publisher;
    publisher.RegisterNotificationSubscriber(&other);

    Tolbek::Core::Property tree("root_id");
    Tolbek::Core::Property& area = tree.SetChild("capture_area");
    // left_top is asked for twice on purpose: the expected "5,6" holds only if the second call
    // reaches the same child and keeps its x.
    area.SetChild("left_top").SetChildT<long long>("x", 5);
    area.SetChild("left_top").SetChildT<long long>("y", 6);
    area.SetChild("size").SetChildT<long long>("width", 70);
    area.SetChild("size").SetChildT<long long>("height", 80);

    publisher.NotifyStartSelectedAreaChange(nullptr, QPoint(-7, 9));
    publisher.NotifySelectedAreaChanged(nullptr, QRect(-10, 20, 30, 40));
    publisher.NotifyStopSelectedAreaChange(nullptr, QRect(11, 12, 13, 14));
    publisher.NotifyAreaDidSelected(nullptr, tree);
    publisher.NotifyAreaDidSelected(nullptr, Tolbek::Core::Property(std::string()));

    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::vector<std::string>{"O:start(-7,9)", "O:changed(-10,20 30x40)", "O:stop(11,12 13x14)",
                                        "O:selected(5,6 70x80)", "O:selected(empty)"}),
              *other.log);
    // Must be fatal, because the next line indexes the first element.
    ASSERT_EQ(2u, other.selected.size());
    EXPECT_EQ(tree, other.selected[0]);
}

// A handler may publish again from inside a notification.
TEST(Publisher, NestedNotificationsRunToTheEnd)
{
    std::vector<std::string> log;
    SelectedAreaNotificationPublisher publisher;
    // Publishes a second notification while the publisher is still delivering the first, which
    // makes the delivery loop re-entrant.
    struct Relay : RecordingSubscriber {
        Relay(std::vector<std::string>* log, SelectedAreaNotificationPublisher* publisher)
            : RecordingSubscriber("R", log), publisher(publisher)
        {
        }
        void OnStopSelectedAreaChange(QRect area) override
        {
            // Recorded before publishing, so R's own entry precedes what the nested call adds to
            // the shared log.
            RecordingSubscriber::OnStopSelectedAreaChange(area);
            // Names itself as the sender, so the nested notification skips it and reaches just L.
            publisher->NotifySelectedAreaChanged(this, area);
        }
        SelectedAreaNotificationPublisher* publisher;
    } relay(&log, &publisher);
    RecordingSubscriber last("L", &log);
    publisher.RegisterNotificationSubscriber(&relay);
    publisher.RegisterNotificationSubscriber(&last);

    publisher.NotifyStopSelectedAreaChange(nullptr, QRect(0, 0, 20, 20));

    // The nested call completes inside R's handler, so L hears "changed" before the outer "stop"
    // gets to it.
    EXPECT_EQ((std::vector<std::string>{"R:stop(0,0 20x20)", "L:changed(0,0 20x20)", "L:stop(0,0 20x20)"}), log);
}

TEST(Publisher, NullSubscriberThrowsAndChangesNothing)
{
    std::vector<std::string> log;
    RecordingSubscriber s1("S1", &log);
    SelectedAreaNotificationPublisher publisher;
    publisher.RegisterNotificationSubscriber(&s1);

    // Both calls must fail alike, so one loop checks them.
    std::function<void()> const calls[] = {
        [&] { publisher.RegisterNotificationSubscriber(nullptr); },
        [&] { publisher.UnregisterNotificationSubscriber(nullptr); },
    };
    for (auto const& call : calls) {
        try {
            call();
            // Non-fatal, so the second call is still tried when the first does not throw.
            ADD_FAILURE() << "no exception";
        } catch (Tolbek::Exception const& e) {
            EXPECT_EQ("Notification Subscriber handler is NULL!", Tolbek::GetDescription(e));
            EXPECT_NE(nullptr, boost::get_error_info<Tolbek::TagCallStack>(e));
        }
    }
    // One entry from S1 shows that the failed calls left its registration in place.
    publisher.NotifySelectedAreaChanged(nullptr, QRect(0, 0, 1, 1));
    EXPECT_EQ((std::vector<std::string>{"S1:changed(0,0 1x1)"}), log);
}

} // namespace
