#pragma once

#include <boost/intrusive_ptr.hpp>

#include <string>
#include <vector>

#include "sdk/core/RefCount.h"
#include "sdk/proc/ProcessingError.h"

namespace Tolbek {
namespace Proc {

class IConverterController;
class TranscodingGraph;

// Why a conversion failed: the kind, attached to the ProcessingError of OnError beside its
// description.
enum ConversionErrorKind {
    CONVERSION_ERROR_SOURCE = 1,  // the source cannot be opened or read
    CONVERSION_ERROR_OUTPUT = 2,  // the output cannot be written
    CONVERSION_ERROR_CODEC = 3,   // a decoder or encoder cannot be set up or fails
    CONVERSION_ERROR_GRAPH = 4,   // the transcoding graph cannot be carried out (nothing loaded, no stream)
};
typedef boost::error_info<struct TagConversionErrorKindTag, int> TagConversionErrorKind;

// Told of the state changes of a conversion, on the converter's worker thread. Every run that was
// started ends with exactly one OnStop; a failure is reported by OnError before that OnStop.
class IConverterControllerStatusEvents
{
public:
    virtual ~IConverterControllerStatusEvents() {}
    virtual void OnError(IConverterController& controller, ProcessingError const& error, std::string const& text) = 0;
    virtual void OnCompositionCreated(IConverterController& controller, std::vector<std::string> const& streams,
                                      std::string const& text) = 0;
    virtual void OnStart(IConverterController& controller, std::string const& text) = 0;
    virtual void OnPause(IConverterController& controller, std::string const& text) = 0;
    virtual void OnResume(IConverterController& controller, std::string const& text) = 0;
    virtual void OnStop(IConverterController& controller, std::string const& text) = 0;
};

// Progress, on the converter's worker thread: percent done (0..100), the source time done in
// microseconds, elapsed seconds and remaining seconds (negative while there is no estimate).
class IConverterControllerProgressEvents
{
public:
    virtual ~IConverterControllerProgressEvents() {}
    virtual void OnProgressSource(IConverterController& controller, int percent, long long doneUs, int elapsed,
                                  int remaining, std::string const& source) = 0;
    virtual void OnProgressTotal(IConverterController& controller, int percent, long long doneUs, int elapsed,
                                 int remaining, std::string const& text) = 0;
};

// A request to the converter; Execute carries it out before it returns.
class ICommand : public virtual IRefCountable
{
public:
    virtual void Execute() = 0;
};

// Runs conversions of a transcoding graph on worker threads, one at a time.
// Receivers are not owned; a receiver removed with Remove... is never called afterwards (removal
// waits for a call in progress on another thread; a receiver may remove itself from within a call).
class IConverterController : public virtual IRefCountable
{
public:
    // Takes the graph of the next conversion (the text is passed on to the events). Refused while a
    // conversion runs.
    virtual boost::intrusive_ptr<ICommand> SetGraph(boost::intrusive_ptr<TranscodingGraph> const& graph,
                                                    std::string const& text) = 0;
    // Starts the loaded graph; a failure to start is reported by OnError and OnStop.
    virtual boost::intrusive_ptr<ICommand> Start() = 0;
    virtual boost::intrusive_ptr<ICommand> Pause() = 0;
    virtual boost::intrusive_ptr<ICommand> Resume() = 0;
    // Stops the running conversion, finishing the output, and waits for the workers. Null when no
    // conversion has been started since the last stop.
    virtual boost::intrusive_ptr<ICommand> Stop() = 0;
    virtual bool IsRunning() const = 0;

    virtual void AddStatusEventsReceiver(IConverterControllerStatusEvents* receiver) = 0;
    virtual void RemoveStatusEventsReceiver(IConverterControllerStatusEvents* receiver) = 0;
    virtual void AddProgressEventsReceiver(IConverterControllerProgressEvents* receiver) = 0;
    virtual void RemoveProgressEventsReceiver(IConverterControllerProgressEvents* receiver) = 0;
};

// Transcoder type 0: demux, decode, scale and resample, encode and mux with FFmpeg. Another type
// throws Tolbek::Exception.
boost::intrusive_ptr<IConverterController> CreateTranscodingController(int type);

}  // namespace Proc
}  // namespace Tolbek
