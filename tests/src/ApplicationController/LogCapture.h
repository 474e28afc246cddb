#pragma once

// Collects the lines the program logs with glog while it exists.

#include <glog/logging.h>

#include <mutex>
#include <string>
#include <vector>

namespace Tolbek {
namespace Vistrel {
namespace Testing {

class LogCapture : public google::LogSink
{
public:
    LogCapture() { google::AddLogSink(this); }
    ~LogCapture() override { google::RemoveLogSink(this); }

    void send(google::LogSeverity severity, char const*, char const*, int, struct ::tm const*, char const* message,
              size_t length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (severity >= google::GLOG_ERROR)
            m_errors.emplace_back(message, length);
        else if (severity == google::GLOG_WARNING)
            m_warnings.emplace_back(message, length);
    }

    std::vector<std::string> Errors() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_errors;
    }
    // The first error line that begins with the prefix, or "" when none does.
    std::string ErrorStartingWith(std::string const& prefix) const
    {
        for (std::string const& line : Errors()) {
            if (line.compare(0, prefix.size(), prefix) == 0)
                return line;
        }
        return std::string();
    }

    // The first warning line that holds the text, or "" when none does.
    std::string WarningContaining(std::string const& text) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (std::string const& line : m_warnings) {
            if (line.find(text) != std::string::npos)
                return line;
        }
        return std::string();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_errors;
    std::vector<std::string> m_warnings;
};

} // namespace Testing
} // namespace Vistrel
} // namespace Tolbek
