#pragma once

#include <vector>

#include <boost/intrusive_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include "Core/CaptureSource/ICaptureEvent.h"
#include "Core/CaptureSource/ICaptureSource.h"
#include "sdk/core/Property.h"
#include "sdk/core/RefCount.h"

namespace Tolbek {
namespace Vistrel {

class IProject;

// The capture event raised when a stream of the recording fails (a source that can no longer
// deliver, an encoder or the file): the application stops the recording and keeps what was written.
static const CaptureEventCode CAPTURE_STREAM_FAILED = static_cast<CaptureEventCode>(1);

// The capture engine as the application drives it: one capture graph per recording.
class ICaptureController : public virtual Tolbek::IRefCountable
{
public:
    ~ICaptureController() override {}

    virtual bool IsCapturing() const = 0;
    virtual bool IsPaused() const = 0;
    // Starts every source on one common time origin, then the converter. False when a recording
    // already runs.
    virtual bool StartCapture() = 0;
    virtual void PauseCapture() = 0;
    virtual void ResumeCapture() = 0;
    // Stops the sources, then the converter (which finishes the file), and releases the graph.
    virtual void StopCapture() = 0;
    // The capture volume of every sound stream, in percent; kept for the next graph as well.
    virtual void SetAudioVolume(int volume) = 0;
    // Builds the capture graph of one recording into the project from the general settings tree
    // and the devices tree.
    virtual void Initialize(boost::shared_ptr<IProject> project, Tolbek::Core::Property settings,
                            Tolbek::Core::Property devices) = 0;
    virtual bool WaitForInitializationComplete(long long timeoutMilliseconds) = 0;
    virtual boost::shared_ptr<IProject> GetCurrentProject() const = 0;
    virtual std::vector<boost::intrusive_ptr<ICaptureSource>> GetCaptureSources() = 0;
};

} // namespace Vistrel
} // namespace Tolbek
