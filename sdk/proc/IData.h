#pragma once

#include "sdk/core/Blob.h"
#include "sdk/core/RefCount.h"

namespace Tolbek {
namespace Proc {

// One item of media data (a picture, a run of sound samples). Reference counted, held by
// boost::intrusive_ptr. Times are microseconds.
class IData : public virtual IRefCountable {
public:
    ~IData() override = default;

    virtual long long GetDuration() const = 0;
    virtual void SetDuration(long long duration) = 0;
    virtual long long GetTimeStamp() const = 0;
    virtual void SetTimeStamp(long long timeStamp) = 0;

    // Shorten the item by that much time at its start, around a point (start offset, length) or
    // at its end. Items that cannot be cut leave themselves as they are.
    virtual void CutFromBegin(long long duration) = 0;
    virtual void CutFromCenter(long long offset, long long duration) = 0;
    virtual void CutFromEnd(long long duration) = 0;

    // The payload. The blob shares the item's own bytes: writing through it changes the item.
    virtual Blob GetData() const = 0;
};

// A picture of 32-bit pixels. Pixel (x, y) lies at byte (y * GetRowLength() + x) * 4 of
// GetData(), in the order B, G, R, A; rows run from top to bottom.
class IDataVideo : public virtual IData {
public:
    ~IDataVideo() override = default;

    // The picture's size in pixels.
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    // The buffer: pixels from the start of one row to the next (>= width), and rows (>= height).
    virtual int GetRowLength() const = 0;
    virtual int GetRowCount() const = 0;
};

// A run of sound as interleaved signed 16-bit samples in native byte order: GetData() holds
// GetSampleCount() * GetChannels() samples.
class IDataAudio : public virtual IData {
public:
    ~IDataAudio() override = default;

    virtual int GetSampleRate() const = 0;   // frames per second
    virtual int GetChannels() const = 0;
    virtual long long GetSampleCount() const = 0; // frames (samples per channel)
};

} // namespace Proc
} // namespace Tolbek
