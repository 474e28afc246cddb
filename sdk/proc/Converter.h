#pragma once

// The muxing converter: reads encoded streams on threads of its own and writes them through one
// muxer into one file.

#include <boost/exception_ptr.hpp>
#include <boost/intrusive_ptr.hpp>

#include "sdk/core/RefCount.h"
#include "sdk/proc/IStream.h"
#include "sdk/proc/Muxer.h"

namespace Tolbek {
namespace Proc {

class IConverter;

// Receiver of a converter's events. OnException and OnProgress arrive on the converter's
// threads; OnStart, OnPause, OnResume and OnStop on the thread that called Start, Pause, Resume
// or Stop. The receiver must outlive the converter's run (until Stop returns).
class IConverterEvents {
public:
    virtual ~IConverterEvents() = default;

    // An encoder or the muxer failed (also logged at error severity). The converter goes on with
    // the other streams; what was written stays.
    virtual void OnException(IConverter& converter, boost::exception_ptr error) = 0;
    // About once a second: percent done (-1 for live streams without a duration), the position
    // written so far in microseconds (the least of the streams), seconds since the start, seconds
    // left (-1 when unknown).
    virtual void OnProgress(IConverter& converter, int percent, long long position, int elapsed, int remaining) = 0;
    virtual void OnStart(IConverter& converter) = 0;
    virtual void OnPause(IConverter& converter) = 0;
    virtual void OnResume(IConverter& converter) = 0;
    // The file is finished (or, after a failure, closed with what it holds: see HasFailed).
    virtual void OnStop(IConverter& converter) = 0;
};

class IConverter : public virtual IRefCountable {
public:
    ~IConverter() override = default;

    // Attaches the receiver (null detaches it); not owned.
    virtual void SetEvents(IConverterEvents* events) = 0;
    virtual void SetMuxer(boost::intrusive_ptr<IMuxer> muxer) = 0;
    // Before Start: adds an encoded stream (an IEncoder); the muxer's streams keep this order.
    virtual void AddStream(boost::intrusive_ptr<IStream> stream) = 0;

    // Writes the file's header and starts one reading thread per stream. Throws when there is no
    // muxer, a stream is not an encoder or the header cannot be written; a second Start throws
    // std::logic_error.
    virtual void Start() = 0;
    // While paused the threads read nothing.
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    // Waits until every stream has ended (returned null), flushes the encoders and finishes the
    // file, also when an encoder or the muxer failed. Does nothing when not started or already
    // stopped.
    virtual void Stop() = 0;

    virtual bool IsRunning() const = 0;
    // True once an encoder or the muxer failed during the run.
    virtual bool HasFailed() const = 0;
};

class ConverterSimple {
public:
    static boost::intrusive_ptr<IConverter> Create();
};

} // namespace Proc
} // namespace Tolbek
