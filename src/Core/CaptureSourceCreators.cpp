/*
 * Builds the capture graphs for screen video, with or without a drawn cursor, and for audio. Each
 * graph is a chain in which a platform source is wrapped by optional drawing or effects, then by
 * failure reporting, then by a queueing stream, followed by filters and an encoder. The returned
 * CapturePipeline exposes the two ends: source takes settings and capture control, stream delivers
 * encoded data. Options are copied from the recording settings into the device entry before that
 * entry goes to the source, because the sources are configured from the entry alone. Bad sizes,
 * codec ids or device ids end the construction with an exception.
 */
#include "Core/CaptureSourceCreators.h"

#include <stdexcept>
#include <string>

#include <boost/throw_exception.hpp>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "Core/CaptureSource/CaptureSourceStream.h"
#include "Core/FailureReportingCaptureSource.h"
#include "Core/Interfaces/Keys.h"
#include "Core/Interfaces/Property.h"
#include "Core/Base/VistrelException.h"
#include "Platforms/MacOS/CaptureSource/MacMicrophoneCaptureSource.h"
#include "Platforms/MacOS/CaptureSource/MacScreenCaptureSource.h"
#include "Platforms/MacOS/CaptureSource/MacWindowCaptureSource.h"
#include "Platforms/MacOS/Utils/MacUtils.h"
#include "sdk/conf/FormatCodec.h"
#include "sdk/core/Exception.h"
#include "sdk/media/CoreManager.h"
#include "sdk/proc/Encoder.h"

#include "Core/Base/AudioQuality.h"
#include "Core/CaptureSource/AudioCaptureSourceWithEffects.h"
#include "Core/CaptureSource/Cursor/CursorMovementCaptureSource.h"
#include "Core/CaptureSource/VideoCaptureSourceWithCursor.h"

namespace Tolbek {
namespace Vistrel {

const char* const DEFAULT_CAPTURE_AUDIO_CODEC_NAME = "libvo_aacenc";

namespace {

// Both stream types are also capture sources, which is what lets the pipeline functions obtain
// pipeline.source by a cast from the stream.
typedef CaptureSourceStream<Tolbek::Proc::IStreamVideo, Tolbek::Proc::IDataVideo> VideoStream;
typedef CaptureSourceStream<Tolbek::Proc::IStreamAudio, Tolbek::Proc::IDataAudio> AudioStream;

// A device id leaf: an integer, or its decimal text.
long long DeviceId(Tolbek::Core::Property const& device)
{
    Tolbek::Core::Property const& id = device[Keys::DEVICE_ID];
    // Text that does not begin with a number throws std::invalid_argument, and one too large for
    // the type throws std::out_of_range.
    if (id.GetType() == Tolbek::PROPERTY_STRING)
        return std::stoll(id.GetString());
    return id.GetInt64();
}

// Maps 0 to H.264 and 1 to MJPEG; any other id throws, so no encoder is ever created for an
// unknown codec.
std::string VideoCodecFor(long long codecId)
{
    if (codecId == 0)
        return Tolbek::Conf::IFormatCodecVideo::CODEC_ID_H264;
    if (codecId == 1)
        return Tolbek::Conf::IFormatCodecVideo::CODEC_ID_MJPEG;
    BOOST_THROW_EXCEPTION(Tolbek::AddStack(std::logic_error("Bad codec id")));
}

// The display source of the entry: the area of a display, or a window followed by its rectangle.
boost::intrusive_ptr<IVideoCaptureSource> CreatePlatformVideoSource(
    Tolbek::Core::Property const& device, boost::intrusive_ptr<ICaptureEventHandler> const& handler)
{
    // An entry without a type counts as a screen.
    long long const type = device.ChildExists(Keys::DEVICE_TYPE) ? device[Keys::DEVICE_TYPE].GetInt64() : static_cast<long long>(SCREEN);
    // The MOUSE_MOVEMENT bit is masked out first, so a window is recognised with or without it.
    // Every other type falls through to the screen source.
    if ((type & ~static_cast<long long>(MOUSE_MOVEMENT)) == WINDOW)
        return new MacWindowCaptureSource(handler);
    return new MacScreenCaptureSource();
}

// Shared second half of both video pipelines: it configures the finished source chain, then puts a
// resize filter and an encoder behind the stream. Callers run CheckOutputFrameSize beforehand,
// since the size is used here unchecked.
void CreateVideoPipeline(Tolbek::Core::Property settings, Tolbek::Core::Property device,
                         boost::intrusive_ptr<Tolbek::Proc::IStreamVideo> stream, double frameRate,
                         CapturePipeline& pipeline, bool globalHeader)
{
    using namespace Tolbek::Conf;
    // Source and stream refer to the same object, once for control and once for data. The cast
    // yields null for a stream that cannot be controlled, which is refused below.
    pipeline.source = boost::intrusive_ptr<ICaptureSource>(dynamic_cast<ICaptureSource*>(stream.get()));
    if (!pipeline.source)
        BOOST_THROW_EXCEPTION(std::logic_error("The video stream is not a capture source"));

    Tolbek::Core::Property const& frameSize = settings[Keys::VIDEO][Keys::FRAME_SIZE];
    long long const width = frameSize[Keys::WIDTH].GetInt64();
    long long const height = frameSize[Keys::HEIGHT].GetInt64();

    device.SetChild(Keys::VIDEO).SetChildT<double>(Keys::FRAME_RATE, frameRate);
    Tolbek::Core::Property const& cursorSettings = settings[Keys::CURSOR];
    Tolbek::Core::Property& cursor = device.SetChild(Keys::CURSOR);
    // These flags, and the colour after them, are what VideoCaptureSourceWithCursor looks up under
    // the same keys in its own settings.
    for (std::string const& flag : {Keys::HIDE_CURSOR, Keys::HIGHLIGHT_CURSOR, Keys::HIGHLIGHT_CLICKS})
        cursor.SetChildT<bool>(flag, cursorSettings[flag].GetBool());
    cursor.SetChildT<std::string>(Keys::HIGHLIGHT_CURSOR_COLOR, cursorSettings[Keys::HIGHLIGHT_CURSOR_COLOR].GetString());
    // The entry has to be complete by now, because the cursor overlay builds its highlight picture
    // during SetSettings and not when capture starts.
    pipeline.source->SetSettings(device);

    std::string const codec = VideoCodecFor(settings[Keys::VIDEO][Keys::CODEC_ID].GetInt64());

    Tolbek::Core::CoreManager& core = Tolbek::Core::CoreManager::Instance();
    boost::intrusive_ptr<Tolbek::Proc::IFilterResize> resize = core.GetFilterFactory()->CreateResize(stream);
    resize->SetFrameSize(Tolbek::Proc::IResize::FRAME_SIZE_CUSTOM);
    // The earlier check guarantees at least 2 in each direction, so no negative size can wrap to a
    // huge unsigned one.
    resize->SetCustomSize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 1, 1);
    resize->SetMode(Tolbek::Proc::IResize::MODE_AUTO);

    // Based on the output size, not the captured one, because the encoder sits behind the resize
    // filter.
    long long const bitrate = GetDefaultVideoBitrate(codec, width, height, frameRate, -1);
    boost::intrusive_ptr<IFormatCodec> helper = CreateDataHelper(PresetKeys::KEY_FILTER_VIDEO_CODEC, codec);
    Tolbek::Core::Property description = helper->GetProperty();
    description.SetChildT<std::string>(IFormatCodec::TAG_BITRATE_MODE, IFormatCodec::TAG_BITRATE_MODE_CBR);
    // The encoder gets three times the default rate: a default of 4,000,000 is entered as
    // 12,000,000.
    description.SetChildT<long long>(IFormatCodec::TAG_BITRATE, bitrate * 3);
    description.SetChildT<bool>(IFormatCodec::TAG_GLOBAL_HEADER, globalHeader);
    // Preset, profile and tune are x264 options, so an MJPEG description goes without them. The
    // ultrafast preset saves processor time while recording at the price of more bits for the same
    // quality, and fastdecode avoids features that are costly to decode.
    if (codec == IFormatCodecVideo::CODEC_ID_H264) {
        Tolbek::Core::Property& options = description.SetChild(IFormatCodec::TAG_CODEC_OPTIONS_ENCODE);
        options.SetChildT<std::string>(IFormatCodec::TAG_PRESET, IFormatCodecVideo::TAG_X264_PRESET_ULTRAFAST);
        options.SetChildT<std::string>(IFormatCodec::TAG_PROFILE, IFormatCodecVideo::TAG_X264_PROFILE_MAIN);
        options.SetChildT<std::string>(IFormatCodecVideo::TAG_X264_TUNE, IFormatCodecVideo::TAG_X264_TUNE_FASTDECODE);
    }
    pipeline.stream = core.GetCodecFactory()->CreateVideoEncoder(resize, description);
}

// The queue bound of a video stream: about one second of frames; none below one frame a second.
int VideoQueueBound(double frameRate)
{
    // Written as a negated comparison so that NaN lands here too. ThreadSafeQueue likewise reads a
    // bound of 0 as no bound.
    if (!(frameRate >= 1.0))
        return 0;
    // Keeps the cast below within the range of int; ordinary rates are just cut to whole frames,
    // 29.97 to 29.
    if (frameRate > 1000000.0)
        return 1000000;
    return static_cast<int>(frameRate);
}

} // namespace

// Throws a VistrelException of kind FAILURE_FRAME_SIZE when either side is below 2, so 1920x1 is
// refused as well. The video functions call it first, before they create any source. There is no
// upper limit here.
void CheckOutputFrameSize(Tolbek::Core::Property const& settings)
{
    Tolbek::Core::Property const& frameSize = settings[Keys::VIDEO][Keys::FRAME_SIZE];
    long long const width = frameSize[Keys::WIDTH].GetInt64();
    long long const height = frameSize[Keys::HEIGHT].GetInt64();
    if (width < 2 || height < 2) {
        VistrelException e;
        // The same text is attached under both description tags, so a handler that reads either
        // one finds the message.
        e << CapFailureKind(FAILURE_FRAME_SIZE)
          << ErrDescription("The output frame size " + std::to_string(width) + "x" + std::to_string(height) +
                            " is too small: a recording needs at least 2x2 pixels")
          << Tolbek::TagDescription("The output frame size " + std::to_string(width) + "x" +
                                    std::to_string(height) + " is too small: a recording needs at least 2x2 pixels");
        BOOST_THROW_EXCEPTION(Tolbek::AddStack(e));
    }
}

CaptureAudioFormat CaptureAudioFormatForQuality(long long qualityId)
{
    // An unknown quality encodes as 48 000 Hz stereo (the microphone refuses to start with one).
    AudioQuality quality{48000, 2};
    // The defaults above survive when the lookup does not find the id.
    LookUpAudioQuality(qualityId, quality);
    // Only a channel count of 1 gives mono; every other count gives stereo.
    return {quality.channels == 1 ? Tolbek::Conf::CHANNEL_LAYOUT_MONO : Tolbek::Conf::CHANNEL_LAYOUT_STEREO,
            quality.sampleRate};
}

// Chains display source, failure reporting and stream, then leaves settings, resizing and encoding
// to CreateVideoPipeline.
CapturePipeline CreateScreenVideoPipeline(Tolbek::Core::Property settings, Tolbek::Core::Property device,
                                          boost::intrusive_ptr<ICaptureEventHandler> handler, bool globalHeader)
{
    CheckOutputFrameSize(settings);
    double const frameRate = settings[Keys::VIDEO][Keys::FRAME_RATE].GetDouble();
    // Needs the device id, so an entry with an unreadable id fails here, before a source exists.
    // The scale is stored in the entry that SetSettings later hands to the source.
    device.SetChildT<double>(Keys::SCREEN_SCALE, MacUtils::GetScreenScale(DeviceId(device)));
    boost::intrusive_ptr<IVideoCaptureSource> source(
        new FailureReportingVideoSource(CreatePlatformVideoSource(device, handler), handler));
    // The bound follows the frame rate: at 30 frames a second it is 30.
    boost::intrusive_ptr<Tolbek::Proc::IStreamVideo> stream(new VideoStream(source, handler, VideoQueueBound(frameRate)));
    CapturePipeline pipeline;
    CreateVideoPipeline(settings, device, stream, frameRate, pipeline, globalHeader);
    return pipeline;
}

// Differs from CreateScreenVideoPipeline only in the overlay, which joins the display source and a
// cursor tracker into one video source.
CapturePipeline CreateScreenVideoWithCursorPipeline(Tolbek::Core::Property settings, Tolbek::Core::Property device,
                                                    boost::intrusive_ptr<ICaptureEventHandler> handler,
                                                    bool globalHeader)
{
    CheckOutputFrameSize(settings);
    double const frameRate = settings[Keys::VIDEO][Keys::FRAME_RATE].GetDouble();
    device.SetChildT<double>(Keys::SCREEN_SCALE, MacUtils::GetScreenScale(DeviceId(device)));
    boost::intrusive_ptr<IVideoCaptureSource> display = CreatePlatformVideoSource(device, handler);
    boost::intrusive_ptr<ICursorMovementCaptureSource> cursor(new CursorMovementCaptureSource());
    boost::intrusive_ptr<IVideoCaptureSource> overlay(new VideoCaptureSourceWithCursor(display, cursor));
    // Failure reporting wraps the overlay and not the bare display, so calls the overlay makes to
    // the cursor tracker also run inside it.
    boost::intrusive_ptr<IVideoCaptureSource> source(new FailureReportingVideoSource(overlay, handler));
    boost::intrusive_ptr<Tolbek::Proc::IStreamVideo> stream(new VideoStream(source, handler, VideoQueueBound(frameRate)));
    CapturePipeline pipeline;
    CreateVideoPipeline(settings, device, stream, frameRate, pipeline, globalHeader);
    return pipeline;
}

// Chains microphone, effects, failure reporting and stream, then volume, format conversion and AAC
// encoding.
CapturePipeline CreateMicrophonePipeline(Tolbek::Core::Property settings, Tolbek::Core::Property device,
                                         boost::intrusive_ptr<ICaptureEventHandler> handler, bool globalHeader)
{
    using namespace Tolbek::Conf;
    boost::intrusive_ptr<IAudioCaptureSource> microphone(new MacMicrophoneCaptureSource());
    boost::intrusive_ptr<IAudioCaptureSource> effects(new AudioCaptureSourceWithEffects(microphone));
    boost::intrusive_ptr<IAudioCaptureSource> source(new FailureReportingAudioSource(effects, handler));
    // A bound of 0 means none: dropping queued audio would leave audible gaps, where a skipped
    // video frame hardly shows.
    boost::intrusive_ptr<Tolbek::Proc::IStreamAudio> stream(new AudioStream(source, handler, 0));

    CapturePipeline pipeline;
    pipeline.source = boost::intrusive_ptr<ICaptureSource>(dynamic_cast<ICaptureSource*>(stream.get()));

    long long const qualityId = settings[Keys::AUDIO][Keys::QUALITY_ID].GetInt64();
    Tolbek::Core::Property& audio = device.SetChild(Keys::AUDIO);
    audio.SetChildT<long long>(Keys::QUALITY_ID, qualityId);
    // Stored as an integer even when the entry holds the id as text.
    audio.SetChildT<long long>(Keys::DEVICE_ID, DeviceId(device));
    // The volume is optional and is copied only when present, so its absence stays visible to the
    // source.
    if (device.ChildExists(Keys::VOLUME))
        audio.SetChildT<double>(Keys::VOLUME, device[Keys::VOLUME].GetDouble());
    // The click sound switch comes from the cursor settings, yet it has to reach the audio chain,
    // so it is copied into this entry as well.
    device.SetChild(Keys::CURSOR).SetChildT<bool>(Keys::USE_CLICK_SOUNDS,
                                                  settings[Keys::CURSOR][Keys::USE_CLICK_SOUNDS].GetBool());
    pipeline.source->SetSettings(device);

    Tolbek::Core::CoreManager& core = Tolbek::Core::CoreManager::Instance();
    // Kept in the pipeline as well as in the chain, so that the holder can reach the filter after
    // construction.
    pipeline.volumeFilter = core.GetFilterFactory()->CreateAudioVolume(stream);

    boost::intrusive_ptr<IFormatCodecAudio> description = IFormatCodecAudio::Create();
    Tolbek::Core::Property& tree = description->GetProperty();
    tree.SetChildT<std::string>(IFormatCodec::TAG_CODEC_ID, CodecIDToTextID(AV_CODEC_ID_AAC));
    tree.SetChildT<std::string>(IFormatCodec::TAG_NAME, DEFAULT_CAPTURE_AUDIO_CODEC_NAME);
    tree.SetChildT<std::string>(IFormatCodec::TAG_BITRATE_MODE, IFormatCodec::TAG_BITRATE_MODE_CBR);
    // A constant 256,000 bits a second, whatever quality was chosen; the quality decides only
    // channels and sample rate.
    tree.SetChildT<long long>(IFormatCodec::TAG_BITRATE, 256000);
    tree.SetChildT<bool>(IFormatCodec::TAG_TWO_PASS_ENCODING, false);
    tree.SetChildT<bool>(IFormatCodec::TAG_LOSSLESS, false);
    tree.SetChildT<bool>(IFormatCodec::TAG_GLOBAL_HEADER, globalHeader);

    // Sits between volume and encoder, so the encoder receives 16-bit samples in the layout and
    // rate of the chosen quality, whatever the device delivers.
    boost::intrusive_ptr<Tolbek::Proc::IFilterResample> converter =
        core.GetFilterFactory()->CreateAudioFormatConverter(pipeline.volumeFilter);
    CaptureAudioFormat const format = CaptureAudioFormatForQuality(qualityId);
    converter->SetOutputFormat(format.channelLayout, format.sampleRate, IFormatCodecAudio::TAG_SAMPLE_FMT_S16);

    pipeline.stream = core.GetCodecFactory()->CreateAudioEncoder(converter, tree);
    return pipeline;
}

// Builds exactly the microphone graph, effects and volume filter included; only the entries passed
// in can make the two differ.
CapturePipeline CreateSystemAudioPipeline(Tolbek::Core::Property settings, Tolbek::Core::Property device,
                                          boost::intrusive_ptr<ICaptureEventHandler> handler, bool globalHeader)
{
    return CreateMicrophonePipeline(settings, device, handler, globalHeader);
}

} // namespace Vistrel
} // namespace Tolbek
