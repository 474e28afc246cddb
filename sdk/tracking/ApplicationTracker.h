#pragma once

#include <boost/container/flat_map.hpp>
#include <boost/shared_ptr.hpp>

#include <functional>
#include <mutex>
#include <string>

namespace Tolbek {
namespace Tracking {

typedef boost::container::flat_map<std::string, std::string> EventParameters;

// The usage tracker: anonymous events with string parameters, and exception reports. Nothing is
// recorded before Start or after Stop.
class IApplicationTracker
{
public:
    virtual ~IApplicationTracker() {}

    // initialization: the product's tracker string; the four integers: the product version.
    virtual void Start(std::string const& initialization, int major, int minor, int build, int revision) = 0;
    virtual void Stop() = 0;
    virtual bool IsStarted() const = 0;

    virtual void TrackEvent(std::string const& name, EventParameters const& parameters) = 0;
    virtual void TrackException(std::string const& name, std::string const& text, std::string const& details) = 0;
};

// Appends one JSON object per line to a file: {"time": ISO 8601 UTC, "event": name, "parameters": {...}}
// for events, {"time", "exception": name, "text", "details"} for exception reports. There is no
// network; the file is the record. Thread-safe.
class FileApplicationTracker : public IApplicationTracker
{
public:
    explicit FileApplicationTracker(std::string const& filePath);

    void Start(std::string const& initialization, int major, int minor, int build, int revision) override;
    void Stop() override;
    bool IsStarted() const override;
    void TrackEvent(std::string const& name, EventParameters const& parameters) override;
    void TrackException(std::string const& name, std::string const& text, std::string const& details) override;

    std::string const& GetFilePath() const { return m_path; }

private:
    void Append(std::string const& line);

    std::string m_path;
    mutable std::mutex m_mutex;
    bool m_started = false;
    std::string m_initialization;
    std::string m_version;
};

class ApplicationTrackerFactory
{
public:
    // The process's tracker (by default a FileApplicationTracker on DefaultFilePath()), or null when
    // the tracker has been switched off with SetApplicationTracker(null).
    static boost::shared_ptr<IApplicationTracker> GetApplicationTracker();
    // Replaces the tracker handed out (tests; null hands out none).
    static void SetApplicationTracker(boost::shared_ptr<IApplicationTracker> const& tracker);
    // Back to the default tracker, made anew at the next GetApplicationTracker.
    static void ResetApplicationTracker();
    // "usage-events.jsonl" in the user's data folder of the application.
    static std::string DefaultFilePath();
};

}  // namespace Tracking
}  // namespace Tolbek
