#pragma once

#include <boost/intrusive_ptr.hpp>

#include "Core/CaptureSource/ICaptureEvent.h"
#include "Core/CaptureSource/ICaptureSource.h"
#include "sdk/core/Property.h"
#include "sdk/proc/Filters.h"
#include "sdk/proc/IStream.h"

namespace Tolbek {
namespace Vistrel {

// The chain that records one capture device: the buffering stream the controller starts and
// stops, the encoder the converter muxes, and the sound stream's volume filter (null for video).
struct CapturePipeline
{
    boost::intrusive_ptr<ICaptureSource> source;
    boost::intrusive_ptr<Tolbek::Proc::IStream> stream;
    boost::intrusive_ptr<Tolbek::Proc::IFilterAudioVolume> volumeFilter;
};

// The encoder name of the sound streams.
extern const char* const DEFAULT_CAPTURE_AUDIO_CODEC_NAME;

// Each creator takes the general settings tree, its own copy of one device entry, the handler of
// the capture events and whether the container keeps the codec headers apart (MP4).

// A display area (device types 1 and 2) without the cursor.
CapturePipeline CreateScreenVideoPipeline(Tolbek::Core::Property settings, Tolbek::Core::Property device,
                                          boost::intrusive_ptr<ICaptureEventHandler> handler, bool globalHeader);
// A display area (device types 33 and 34) with the cursor, its highlight and the click rings.
CapturePipeline CreateScreenVideoWithCursorPipeline(Tolbek::Core::Property settings, Tolbek::Core::Property device,
                                                    boost::intrusive_ptr<ICaptureEventHandler> handler,
                                                    bool globalHeader);
// A sound input (device type 8) with the click sounds mixed in.
CapturePipeline CreateMicrophonePipeline(Tolbek::Core::Property settings, Tolbek::Core::Property device,
                                         boost::intrusive_ptr<ICaptureEventHandler> handler, bool globalHeader);
// The system's sound (device type 16), which arrives through the virtual device as a sound input.
CapturePipeline CreateSystemAudioPipeline(Tolbek::Core::Property settings, Tolbek::Core::Property device,
                                          boost::intrusive_ptr<ICaptureEventHandler> handler, bool globalHeader);

// The output frame size of the settings ("video"/"frame_size"); throws VistrelException when
// it is below 2 x 2, which no encoder can take.
void CheckOutputFrameSize(Tolbek::Core::Property const& settings);

// The format converter's output of an audio quality id: channel layout mask and rate.
struct CaptureAudioFormat
{
    unsigned long long channelLayout;
    int sampleRate;
};
CaptureAudioFormat CaptureAudioFormatForQuality(long long qualityId);

} // namespace Vistrel
} // namespace Tolbek
