#pragma once

// Runs one conversion job at a time in the converter helper application, on a thread of its own,
// and speaks the helper's pipe protocol (see DataTransferUtils.h):
//
//   bridge -> helper  request  {"files": [{"name", "audioFileName", "isAudioVideoSeparated": YES,
//                                          "audiostream": 0}], "settings": {...}, "pid"}
//                     stop     {"pid", "stopConvert": YES}
//                     shutdown {"shutdown": YES}
//   helper -> bridge  status   {"status", "pid"}   3 finished and 4 failed are final
//                     progress {"progress", "pid"}
//
// A job that breaks (the helper cannot be launched, the request cannot be sent, the reply pipe
// fails or hangs up, a frame cannot be read) reports status 4. A stopped job reports nothing.
// When a conversation ends the helper's input is closed, it is given a bounded time to exit and
// is then terminated; it is always reaped.

#include "Platforms/MacOS/Converter/IConvertationNotificationHandler.h"
#include "Platforms/MacOS/Converter/KeyedArchive.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace Tolbek {
namespace Vistrel {

class MacConverter {
public:
    static constexpr int STATUS_FINISHED = 3;
    static constexpr int STATUS_FAILED = 4;
    static constexpr int POLL_INTERVAL_MS = 500;
    // How long a helper may take to exit after its conversation, and how long it gets after SIGTERM.
    static constexpr std::chrono::milliseconds HELPER_EXIT_WAIT{2000};
    static constexpr std::chrono::milliseconds HELPER_TERMINATE_GRACE{1000};

    // The helper inside the application bundle (the executable's folder minus two components):
    // <bundle>/Contents/MacOS/ConverterVL.app/Contents/MacOS/ConverterVL.
    static std::string DefaultHelperPath();

    MacConverter();
    explicit MacConverter(std::string helperPath);
    MacConverter(const MacConverter&) = delete;
    MacConverter& operator=(const MacConverter&) = delete;
    // Stops a running job and waits for its thread; no notification follows.
    ~MacConverter();

    // Not owned; nullptr detaches. Once this returns, the previous handler is not called again.
    void SetConvertationNotificationHandler(IConvertationNotificationHandler* handler);

    // The job description: {"fileData": {"videoFileName", "audioFileName"},
    // "convertationSettings": {...}}. A job still running is stopped first.
    void StartConvertation(const ArchiveValue::Dictionary& job);
    // Cancels the running job; it sends the stop and shutdown messages before its next poll.
    void StopConvertation();
    // Cancels the running job and waits for its thread to end.
    void StopAndJoin();

    // Waits until no job runs; false when one still runs after the timeout.
    bool WaitForJob(std::chrono::milliseconds timeout);

    // The conversation's steps, on the job thread.
    bool ProcessData(const ArchiveValue& data);   // true for a final status
    bool Status(const ArchiveValue& data);        // true for a final status of this job
    void Progress(const ArchiveValue& data);
    bool IsNeedToStop() const;
    bool NotifyShellConverterProcessShutdownAllowed(int descriptor);

    int Pid() const { return m_pid.load(); }

private:
    void ConvertThread(ArchiveValue::Dictionary job);
    void NotifyStatus(int status);
    void NotifyProgress(int progress);

    const std::string m_helperPath;
    std::thread m_workerThread;
    std::atomic<bool> m_cancelled{false};
    std::atomic<int> m_pid{0};

    std::mutex m_handlerMutex;
    IConvertationNotificationHandler* m_handler = nullptr;

    std::mutex m_jobMutex;
    std::condition_variable m_jobDone;
    bool m_running = false;
};

}  // namespace Vistrel
}  // namespace Tolbek
