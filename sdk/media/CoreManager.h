#pragma once

// The media core: one per process. Holds the codec policies and hands out the factories of
// filters, encoders and muxers.

#include <condition_variable>
#include <mutex>
#include <string>

#include <boost/function.hpp>
#include <boost/intrusive_ptr.hpp>

#include "sdk/core/Property.h"
#include "sdk/proc/Encoder.h"
#include "sdk/proc/Filters.h"
#include "sdk/proc/Muxer.h"
#include "sdk/proc/Policy.h"

namespace Tolbek {
namespace Core {

class CoreManager {
public:
    // Start-up parameter: the folder of the core's message catalogues (a string leaf).
    static inline const std::string LOCALIZATION_PATH = "localization_path";
    // The core's message domain for the localization manager.
    static inline const std::string MESSAGE_DOMAIN = "tbcore";

    static CoreManager& Instance();

    // Starts the core with the parameters (a node; LOCALIZATION_PATH is read when present) and
    // calls onInitialized (when not empty) on the calling thread once it is ready, before
    // returning. A second Initialize while initialised does nothing.
    void Initialize(boost::function<void()> onInitialized, Property const& parameters);
    // Blocks until the core is ready; returns at once when Initialize was never called.
    void WaitUntilInitialized();
    bool IsInitialized() const;
    // Drops the policies and marks the core uninitialised. The factories stay usable.
    void Uninitialize();

    std::string GetLocalizationPath() const;

    void SetDecoderCodecPolicy(boost::intrusive_ptr<Proc::IPolicyEx> policy);
    void SetEncoderCodecPolicy(boost::intrusive_ptr<Proc::IPolicyEx> policy);
    boost::intrusive_ptr<Proc::IPolicyEx> GetDecoderCodecPolicy() const;
    boost::intrusive_ptr<Proc::IPolicyEx> GetEncoderCodecPolicy() const;

    boost::intrusive_ptr<Proc::IFilterFactory> GetFilterFactory() const;
    boost::intrusive_ptr<Proc::ICodecFactory> GetCodecFactory() const;
    boost::intrusive_ptr<Proc::IMuxerFactory> GetMuxerFactory() const;

    CoreManager(CoreManager const&) = delete;
    CoreManager& operator=(CoreManager const&) = delete;

private:
    CoreManager();
    ~CoreManager();

    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    bool m_initializing = false;
    bool m_initialized = false;
    std::string m_localizationPath;
};

} // namespace Core
} // namespace Tolbek
