#pragma once

// Shared by the bridge tests: a scratch folder with the fixture helper's log, the helper's script
// in the environment, and a handler that records what a job reports.

#include "Platforms/MacOS/Converter/IConvertationNotificationHandler.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace convertertest {

class RecordingHandler : public Tolbek::Vistrel::IConvertationNotificationHandler {
public:
    void HandleStatusNotification(int status) override { Add("status " + std::to_string(status)); }
    void HandleProgressNotification(int progress) override { Add("progress " + std::to_string(progress)); }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    void Add(const std::string& e) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(e);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

class ScratchFolder {
public:
    ScratchFolder() {
        char tmpl[] = "/tmp/converter-test-XXXXXX";
        m_path = ::mkdtemp(tmpl);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Points the fixture helper at a script and a fresh log.
class HelperScript {
public:
    HelperScript(const ScratchFolder& folder, const std::string& script) : m_log(folder.Path() + "/helper.log") {
        std::remove(m_log.c_str());
        ::setenv("VISTREL_CONVERTER_FIXTURE_SCRIPT", script.c_str(), 1);
        ::setenv("VISTREL_CONVERTER_FIXTURE_LOG", m_log.c_str(), 1);
    }

    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::ifstream in(m_log);
        std::string line;
        while (std::getline(in, line)) {
            lines.push_back(line);
        }
        return lines;
    }

    bool Has(const std::string& prefix) const {
        for (const auto& l : Lines()) {
            if (l.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    std::string Find(const std::string& prefix) const {
        for (const auto& l : Lines()) {
            if (l.rfind(prefix, 0) == 0) {
                return l;
            }
        }
        return "";
    }

    bool WaitFor(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!Has(prefix)) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // The helper's pid from its log, 0 when it never ran.
    pid_t HelperPid() const {
        std::string line = Find("pid ");
        return line.empty() ? 0 : static_cast<pid_t>(std::stol(line.substr(4)));
    }

private:
    std::string m_log;
};

// True while a process with this pid exists in any state, zombies included.
inline bool ProcessExists(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH); }

inline std::string Join(const std::vector<std::string>& items) {
    std::string s;
    for (const auto& i : items) {
        s += (s.empty() ? "" : ", ") + i;
    }
    return s;
}

}  // namespace convertertest
