#pragma once
// Rules every capture source keeps, checked by each source's own tests.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace Tolbek {
namespace Vistrel {
namespace Testing {

// Once StopCapture was called, Read returns: a Read waiting at the stop, and every later one, ends
// with null (or an exception), so that the capture stream's producer ends and a stop never hangs.
// The source is started here, read on a thread of its own and stopped once that thread reads.
template <class Source>
::testing::AssertionResult ReadReturnsOnceStopped(Source& source,
                                                   std::chrono::milliseconds bound = std::chrono::milliseconds(5000))
{
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool reading = false;
        bool ended = false;
    };
    auto shared = std::make_shared<Shared>();
    source.StartCapture();
    boost::intrusive_ptr<Source> keep(&source);   // the reader may outlive a failed check
    std::thread reader([shared, keep] {
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->reading = true;
        }
        shared->changed.notify_all();
        try {
            while (keep->Read()) {
            }
        } catch (...) {
        }
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->ended = true;
        shared->changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        shared->changed.wait(lock, [&] { return shared->reading; });
    }
    source.StopCapture();
    bool ended = false;
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        ended = shared->changed.wait_for(lock, bound, [&] { return shared->ended; });
    }
    if (!ended) {
        reader.detach();
        return ::testing::AssertionFailure() << "Read still had not returned " << bound.count()
                                             << " ms after StopCapture";
    }
    reader.join();
    if (source.Read())
        return ::testing::AssertionFailure() << "a Read after the stop handed out data";
    return ::testing::AssertionSuccess();
}

} // namespace Testing
} // namespace Vistrel
} // namespace Tolbek
