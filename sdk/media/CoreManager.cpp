#include "sdk/media/CoreManager.h"

#include <glog/logging.h>

#include <cstdarg>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

namespace Tolbek {
namespace Core {

namespace {

// FFmpeg's messages, from this program's pipelines and from the video back end's decoders alike (one
// copy of the libraries serves both): notes on the streams they read, not failures, which reach callers
// as exceptions or errors of their own. They go to the debug log (GLOG_v=1); only FFmpeg's fatal ones
// are errors.
void ToDebugLog(void* object, int level, char const* format, va_list arguments)
{
    if (level > av_log_get_level() || (level > AV_LOG_FATAL && !VLOG_IS_ON(1)))
        return;
    char line[1024];
    int prefix = 1;
    av_log_format_line(object, level, format, arguments, line, sizeof line, &prefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (level <= AV_LOG_FATAL)
        LOG(ERROR) << "FFmpeg: " << text;
    else
        VLOG(1) << "FFmpeg: " << text;
}

}  // namespace

CoreManager::CoreManager()
{
    // FFmpeg's own chatter stays out of the program's output; failures reach callers as exceptions.
    av_log_set_level(AV_LOG_ERROR);
    av_log_set_callback(&ToDebugLog);
}

CoreManager::~CoreManager() = default;

CoreManager& CoreManager::Instance()
{
    static CoreManager instance;
    return instance;
}

void CoreManager::Initialize(boost::function<void()> onInitialized, Property const& parameters)
{
    std::string localization;
    auto it = parameters.FindChild(LOCALIZATION_PATH);
    if (it != parameters.end() && it->GetType() == PROPERTY_STRING)
        localization = it->GetString();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_initializing || m_initialized)
            return;
        m_initializing = true;
        m_localizationPath = localization;
    }
    // The factories are ready at once; make sure the encoders the recorder needs are there.
    GetFilterFactory();
    GetCodecFactory();
    GetMuxerFactory();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_initializing = false;
        m_initialized = true;
    }
    m_ready.notify_all();
    // Called here, before Initialize returns: a call-back left to a thread of its own could run
    // while the program is already being torn down.
    if (onInitialized) {
        try {
            onInitialized();
        } catch (...) {
            LOG(ERROR) << "Media core start-up call-back failed";
        }
    }
}

void CoreManager::WaitUntilInitialized()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ready.wait(lock, [this] { return !m_initializing; });
}

bool CoreManager::IsInitialized() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_initialized;
}

void CoreManager::Uninitialize()
{
    WaitUntilInitialized();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_initialized = false;
    Proc::SetActiveCodecPolicy(false, nullptr);
    Proc::SetActiveCodecPolicy(true, nullptr);
}

std::string CoreManager::GetLocalizationPath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_localizationPath;
}

void CoreManager::SetDecoderCodecPolicy(boost::intrusive_ptr<Proc::IPolicyEx> policy)
{
    Proc::SetActiveCodecPolicy(false, std::move(policy));
}

void CoreManager::SetEncoderCodecPolicy(boost::intrusive_ptr<Proc::IPolicyEx> policy)
{
    Proc::SetActiveCodecPolicy(true, std::move(policy));
}

boost::intrusive_ptr<Proc::IPolicyEx> CoreManager::GetDecoderCodecPolicy() const
{
    return Proc::GetActiveCodecPolicy(false);
}

boost::intrusive_ptr<Proc::IPolicyEx> CoreManager::GetEncoderCodecPolicy() const
{
    return Proc::GetActiveCodecPolicy(true);
}

boost::intrusive_ptr<Proc::IFilterFactory> CoreManager::GetFilterFactory() const { return Proc::GetDefaultFilterFactory(); }
boost::intrusive_ptr<Proc::ICodecFactory> CoreManager::GetCodecFactory() const { return Proc::GetDefaultCodecFactory(); }
boost::intrusive_ptr<Proc::IMuxerFactory> CoreManager::GetMuxerFactory() const { return Proc::GetDefaultMuxerFactory(); }

} // namespace Core
} // namespace Tolbek
