/*
 * Runs conversion jobs in a helper process, one at a time, each on a worker thread that exchanges
 * archived messages with the helper over its standard input and output. ConvertThread launches the
 * helper, waits for its process id, sends the request and then polls for replies, which
 * ProcessData turns into handler calls. Callers steer the worker through m_cancelled and wait on
 * m_running, which m_jobMutex guards; m_handlerMutex guards the handler. However the conversation
 * ends, the helper is reaped before the job counts as done.
 */
#include "Platforms/MacOS/Converter/MacConverter.h"

#include "Platforms/MacOS/Converter/DataTransferUtils.h"
#include "host/posix/Process.h"

#include <glog/logging.h>

#include <filesystem>
#include <memory>
#include <system_error>

namespace Tolbek {
namespace Vistrel {

namespace {

// Returns a copy. A missing key or a member of another type gives an empty dictionary, so the
// request still goes out with an empty part.
ArchiveValue::Dictionary DictionaryAt(const ArchiveValue::Dictionary& job, const std::string& key) {
    auto it = job.find(key);
    if (it == job.end() || !it->second.IsDictionary()) {
        return {};
    }
    return it->second.GetDictionary();
}

}  // namespace

std::string MacConverter::DefaultHelperPath() {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    // Strips the program name and two directories: /Apps/X.app/Contents/MacOS/X gives /Apps/X.app.
    std::filesystem::path bundle = exe.parent_path().parent_path().parent_path();
    return bundle.string() + "/Contents/MacOS/ConverterVL.app/Contents/MacOS/ConverterVL";
}

MacConverter::MacConverter() : MacConverter(DefaultHelperPath()) {}

MacConverter::MacConverter(std::string helperPath) : m_helperPath(std::move(helperPath)) {
    // A write to a helper that has gone must fail with EPIPE, not end the program.
    host::posix::IgnoreSigpipe();
}

MacConverter::~MacConverter() {
    // Cleared first, so the handler gets no reports while the worker winds down. The join can then
    // block for as long as the helper takes to exit.
    SetConvertationNotificationHandler(nullptr);
    StopAndJoin();
}

void MacConverter::SetConvertationNotificationHandler(IConvertationNotificationHandler* handler) {
    // Handlers are called under this mutex, so once this returns the previous handler is no longer
    // in use and may be destroyed. Calling it from inside a handler would deadlock.
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    m_handler = handler;
}

void MacConverter::StopAndJoin() {
    m_cancelled = true;
    // A job that ended by itself still leaves a joinable thread; it must be joined before
    // m_workerThread is assigned again, or the program terminates. Calling this on the worker
    // thread would make it join itself.
    if (m_workerThread.joinable()) {
        m_workerThread.join();
    }
}

void MacConverter::StartConvertation(const ArchiveValue::Dictionary& job) {
    // One job at a time: a job still running is stopped (it sends stop and shutdown) first.
    StopAndJoin();
    // Reset only after the join, or the old worker could miss its stop request.
    m_cancelled = false;
    m_pid = 0;
    {
        std::lock_guard<std::mutex> lock(m_jobMutex);
        // Set before the thread starts, since the worker takes a false m_running as a reason to
        // stop and WaitForJob would return at once.
        m_running = true;
    }
    m_workerThread = std::thread(&MacConverter::ConvertThread, this, job);
}

// Only raises the flag and returns; the worker notices it at its next check. Use WaitForJob to
// learn when the job has ended.
void MacConverter::StopConvertation() {
    std::lock_guard<std::mutex> lock(m_jobMutex);
    if (m_running) {
        m_cancelled = true;
    }
}

// False means the time ran out with the job still running.
bool MacConverter::WaitForJob(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_jobMutex);
    return m_jobDone.wait_for(lock, timeout, [this] { return !m_running; });
}

bool MacConverter::IsNeedToStop() const {
    if (m_cancelled) {
        return true;
    }
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(m_jobMutex));
    return !m_running;
}

void MacConverter::NotifyStatus(int status) {
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    if (m_handler) {
        m_handler->HandleStatusNotification(status);
    }
}

void MacConverter::NotifyProgress(int progress) {
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    if (m_handler) {
        m_handler->HandleProgressNotification(progress);
    }
}

// Returns true when the job is over. A message with both keys is treated as a status and its
// progress is not reported.
bool MacConverter::ProcessData(const ArchiveValue& data) {
    if (data.Find("status")) {
        return Status(data);
    }
    if (data.Find("progress")) {
        Progress(data);
    }
    return false;
}

bool MacConverter::Status(const ArchiveValue& data) {
    const ArchiveValue* pid = data.Find("pid");
    // Messages carrying another process id, or none, are ignored and do not end the job.
    if (!pid || pid->IntValue() != m_pid) {
        return false;
    }
    // Find cannot give null here: ProcessData calls this only after finding the key.
    int status = data.Find("status")->IntValue();
    NotifyStatus(status);
    return status == STATUS_FINISHED || status == STATUS_FAILED;
}

void MacConverter::Progress(const ArchiveValue& data) {
    const ArchiveValue* pid = data.Find("pid");
    const ArchiveValue* progress = data.Find("progress");
    if (pid && progress && pid->IntValue() == m_pid) {
        NotifyProgress(progress->IntValue());
    }
}

bool MacConverter::NotifyShellConverterProcessShutdownAllowed(int descriptor) {
    return DataTransferUtils::SendTo(descriptor, ArchiveValue(ArchiveValue::Dictionary{{"shutdown", true}}));
}

void MacConverter::ConvertThread(ArchiveValue::Dictionary job) {
    // How the conversation ended; only a break is reported (as a failure) and only when no stop
    // was asked for.
    bool broken = false;
    std::unique_ptr<host::posix::ChildProcess> helper;
    try {
        helper = host::posix::ChildProcess::Spawn(m_helperPath, {}, host::posix::SpawnOptions{true, true});
    } catch (const std::exception& e) {
        LOG(ERROR) << "Can't launch the converter helper " << m_helperPath << ": " << e.what();
        broken = true;
    }

    if (helper) {
        const int requestFd = helper->StdinFd();
        const int replyFd = helper->StdoutFd();
        std::optional<int> pid =
            DataTransferUtils::ReceiveHandshake(replyFd, [this] { return IsNeedToStop(); }, POLL_INTERVAL_MS);
        if (!pid) {
            if (IsNeedToStop()) {
                NotifyShellConverterProcessShutdownAllowed(requestFd);
            } else {
                LOG(ERROR) << "The converter helper gave no process id";
                broken = true;
            }
        } else {
            // Set before the request goes out, because Status and Progress compare replies with
            // it.
            m_pid = *pid;
            ArchiveValue::Dictionary fileData = DictionaryAt(job, "fileData");
            ArchiveValue::Dictionary entry = {{"isAudioVideoSeparated", true}, {"audiostream", 0}};
            // The video file goes out under "name" and the audio file under "audioFileName"; one
            // absent from the job is left out.
            if (auto it = fileData.find("videoFileName"); it != fileData.end()) {
                entry["name"] = it->second;
            }
            if (auto it = fileData.find("audioFileName"); it != fileData.end()) {
                entry["audioFileName"] = it->second;
            }
            ArchiveValue::Dictionary request = {{"files", ArchiveValue::Array{ArchiveValue(entry)}},
                                                {"settings", DictionaryAt(job, "convertationSettings")},
                                                {"pid", *pid}};
            if (!DataTransferUtils::SendTo(requestFd, ArchiveValue(request))) {
                LOG(ERROR) << "Can't send the conversion request to the converter helper";
                broken = true;
            } else {
                for (;;) {
                    // Checked on every pass, so the continue statements below lead back here and a
                    // stop is noticed even while the helper is silent.
                    if (IsNeedToStop()) {
                        DataTransferUtils::SendTo(
                            requestFd, ArchiveValue(ArchiveValue::Dictionary{{"pid", *pid}, {"stopConvert", true}}));
                        NotifyShellConverterProcessShutdownAllowed(requestFd);
                        break;
                    }
                    int ready = DataTransferUtils::CheckStatusForDescriptor(replyFd, DataTransferUtils::MODE_READ,
                                                                            POLL_INTERVAL_MS);
                    if (ready == DataTransferUtils::STATUS_ERROR || ready == DataTransferUtils::STATUS_HANG_UP ||
                        ready == DataTransferUtils::STATUS_INVALID) {
                        LOG(ERROR) << "The converter helper's reply pipe broke (" << ready << ")";
                        broken = true;
                        break;
                    }
                    // Nothing to read within the interval; go round again to check for a stop.
                    if (ready != DataTransferUtils::STATUS_READABLE) {
                        continue;
                    }
                    std::optional<ArchiveValue> data =
                        DataTransferUtils::ReceiveData(replyFd, [this] { return IsNeedToStop(); }, POLL_INTERVAL_MS);
                    if (!data && IsNeedToStop()) {
                        continue;  // stopped inside a frame: stop and shutdown go out next
                    }
                    if (!data || !data->IsDictionary()) {
                        LOG(ERROR) << "Can't read a message of the converter helper";
                        broken = true;
                        break;
                    }
                    // A finished or failed status ends the conversation, and the shutdown message
                    // lets the helper exit.
                    if (ProcessData(*data)) {
                        NotifyShellConverterProcessShutdownAllowed(requestFd);
                        break;
                    }
                }
            }
        }

        // The helper exits after the shutdown message or at the end of its input; one that does
        // not is terminated. Either way it is reaped.
        helper->CloseStdin();
        helper->CloseStdout();
        if (!helper->WaitFor(HELPER_EXIT_WAIT)) {
            LOG(ERROR) << "The converter helper did not exit; terminating it";
            helper->Terminate(HELPER_TERMINATE_GRACE);
        }
        helper.reset();
    }

    // Must come before m_running is cleared: IsNeedToStop is true once no job runs, and the
    // failure would go unreported.
    if (broken && !IsNeedToStop()) {
        NotifyStatus(STATUS_FAILED);
    }
    {
        // Changed under the mutex so that a waiter cannot miss it between testing m_running and
        // going to sleep.
        std::lock_guard<std::mutex> lock(m_jobMutex);
        m_running = false;
    }
    m_jobDone.notify_all();
}

}  // namespace Vistrel
}  // namespace Tolbek
