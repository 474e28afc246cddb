#pragma once

#include <boost/intrusive_ptr.hpp>

#include "sdk/core/Property.h"
#include "sdk/core/RefCount.h"
#include "sdk/proc/IData.h"
#include "sdk/conf/FormatCodec.h"

namespace Tolbek {
namespace Proc {

// A pull stream of media data. Read (ReadStream) blocks until the next item is there; a null
// item ends the stream. Reference counted, held by boost::intrusive_ptr. Times are microseconds.
class IStream : public virtual IRefCountable {
public:
    ~IStream() override = default;

    virtual void Initialize(Core::Property const& settings) = 0;
    virtual Core::Property GetSettings() const = 0;
    // Total length; 0 for a live source.
    virtual long long GetDuration() const = 0;
    // The time stamp of the latest item.
    virtual long long GetPosition() = 0;
    // The next item as plain data; null at the end.
    virtual boost::intrusive_ptr<IData> ReadStream() = 0;
    // Seeking in two steps: ask for a position (for the stream, or on behalf of the stream that
    // asks), carry it out, then read whether it worked.
    virtual void RequestSeek(long long position, boost::intrusive_ptr<IStream> requester) = 0;
    virtual void DoSeek() = 0;
    virtual bool GetSeekResult() = 0;
    // The stream's format description in its general form.
    virtual boost::intrusive_ptr<Conf::IFormatCodec> GetFormatCodecBase() const = 0;
    virtual Core::Property GetStatistic() const = 0;
    // Ends the stream early: later reads give null.
    virtual void Terminate() = 0;
    virtual bool IsTerminated() const = 0;
    // Drops buffers and other resources the stream holds.
    virtual void ReleaseInternalData() = 0;
};

class IStreamVideo : public virtual IStream {
public:
    ~IStreamVideo() override = default;

    virtual boost::intrusive_ptr<IDataVideo> Read() = 0;
    virtual boost::intrusive_ptr<Conf::IFormatCodecVideo> GetFormatCodec() const = 0;

    boost::intrusive_ptr<Conf::IFormatCodec> GetFormatCodecBase() const override { return GetFormatCodec(); }
};

class IStreamAudio : public virtual IStream {
public:
    ~IStreamAudio() override = default;

    virtual boost::intrusive_ptr<IDataAudio> Read() = 0;
    virtual boost::intrusive_ptr<Conf::IFormatCodecAudio> GetFormatCodec() const = 0;

    boost::intrusive_ptr<Conf::IFormatCodec> GetFormatCodecBase() const override { return GetFormatCodec(); }
};

} // namespace Proc
} // namespace Tolbek
