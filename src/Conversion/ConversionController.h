#pragma once

#include <QObject>

#include <boost/intrusive_ptr.hpp>

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/clientapi/Preset.h"
#include "sdk/core/Property.h"
#include "sdk/core/RefCount.h"
#include "sdk/transcode/IConverterController.h"

namespace Tolbek {
namespace Vistrel {

// Converts a recording into the format of a conversion preset with the SDK's transcoding controller,
// and reports the outcome and the progress as Qt signals (emitted on the converter's threads; connect
// with the automatic connection to receive them queued on the receiver's thread).
// Every conversion reports exactly one final status: 4 when it failed, else 3 when it stopped
// (finished or stopped on request).
class ConversionController : public QObject,
                             public Tolbek::RefCounted<Tolbek::IRefCountable>,
                             private Tolbek::Proc::IConverterControllerStatusEvents,
                             private Tolbek::Proc::IConverterControllerProgressEvents
{
    Q_OBJECT
public:
    enum Status { STATUS_STOPPED = 3, STATUS_ERROR = 4 };

    static boost::intrusive_ptr<ConversionController> Create();

    // The request tree holds "videoFileName" (the file to convert) and "outputFilePath".
    void Initialize(Tolbek::Core::Property request, boost::intrusive_ptr<Tolbek::Conf::IPreset const> preset);
    void Start();
    // Stops the running conversion and waits until its workers are gone.
    void Stop();
    // What the last failed conversion reported (a ProcessingError with the kind of failure and,
    // where FFmpeg gave one, its error code); null before any failure. Set before its status 4.
    std::exception_ptr LastFailure() const;

signals:
    void ConversionStatusChanged(int status);
    void ConversionProgressChanged(int progressPercent, int elapsedSeconds, int remainedSeconds);

private:
    ConversionController();
    // Stops a running conversion and unregisters, so that no worker calls into a deleted object.
    ~ConversionController() override;

    void OnError(Tolbek::Proc::IConverterController& controller, Tolbek::Proc::ProcessingError const& error,
                 std::string const& text) override;
    void OnCompositionCreated(Tolbek::Proc::IConverterController& controller, std::vector<std::string> const& streams,
                              std::string const& text) override;
    void OnStart(Tolbek::Proc::IConverterController& controller, std::string const& text) override;
    void OnPause(Tolbek::Proc::IConverterController& controller, std::string const& text) override;
    void OnResume(Tolbek::Proc::IConverterController& controller, std::string const& text) override;
    void OnStop(Tolbek::Proc::IConverterController& controller, std::string const& text) override;
    void OnProgressSource(Tolbek::Proc::IConverterController& controller, int percent, long long done, int elapsed,
                          int remaining, std::string const& text) override;
    void OnProgressTotal(Tolbek::Proc::IConverterController& controller, int percent, long long done, int elapsed,
                         int remaining, std::string const& text) override;

    void Register();
    void Unregister();

    boost::intrusive_ptr<Tolbek::Proc::IConverterController> m_transcodingController;
    std::mutex m_registrationMutex;
    bool m_registered = false;
    std::atomic<bool> m_errorReported{false};
    mutable std::mutex m_failureMutex;
    std::exception_ptr m_lastFailure;
};

}  // namespace Vistrel
}  // namespace Tolbek
