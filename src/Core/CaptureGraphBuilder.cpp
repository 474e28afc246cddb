/*
 * Turns the settings and the devices tree into a recording graph that ends in one file.
 * BuildCaptureGraph picks the container from the codec id, checks the devices, sets up the
 * converter with its muxer, and then has one pipeline made per device, whose stream joins the
 * converter and whose source and volume filter go into the lists. The getters hand out those lists
 * afterwards. The file is entered in the project only once all the pipelines exist.
 */
#include "Core/CaptureGraphBuilder.h"

#include <stdexcept>
#include <string>

#include <boost/throw_exception.hpp>

#include "CaptureProject/IProject.h"
#include "Core/CaptureSourceCreators.h"
#include "Core/Interfaces/Keys.h"
#include "Core/Interfaces/Property.h"
#include "Core/Base/VistrelException.h"
#include "sdk/conf/FormatFile.h"
#include "sdk/core/Exception.h"
#include "sdk/media/CoreManager.h"
#include "sdk/proc/DataOutputFF.h"

namespace Tolbek {
namespace Vistrel {

namespace {

typedef CapturePipeline (*CreatorFunction)(Tolbek::Core::Property, Tolbek::Core::Property,
                                           boost::intrusive_ptr<ICaptureEventHandler>, bool);

struct CreatorEntry
{
    long long key;
    CreatorFunction creator;
};

// Searched by exact key, so a screen or window needs separate rows with and without the cursor
// bit. A key that has no row ends in an exception.
const CreatorEntry CREATORS[] = {
    {SCREEN, &CreateScreenVideoPipeline},
    {WINDOW, &CreateScreenVideoPipeline},
    {SCREEN_WITH_CURSOR, &CreateScreenVideoWithCursorPipeline},
    {WINDOW_WITH_CURSOR, &CreateScreenVideoWithCursorPipeline},
    {MICROPHONE, &CreateMicrophonePipeline},
    {SYSTEM_SOUND, &CreateSystemAudioPipeline},
};

bool IsVideoType(long long type)
{
    return type == SCREEN || type == WINDOW || type == WEB_CAMERA;
}

bool IsAudioType(long long type)
{
    return type == MICROPHONE || type == SYSTEM_SOUND;
}

} // namespace

CaptureGraphBuilder::CaptureGraphBuilder(IProject& project) : m_project(project) {}

CaptureGraphBuilder::~CaptureGraphBuilder() {}

void CaptureGraphBuilder::BuildCaptureGraph(Tolbek::Core::Property settings, Tolbek::Core::Property devices,
                                            boost::intrusive_ptr<ICaptureEventHandler> handler,
                                            Tolbek::Proc::IConverterEvents* events)
{
    // Sources left from an earlier call show that this builder has been used; one builder serves
    // one recording.
    if (!m_captureSources.empty())
        BOOST_THROW_EXCEPTION(std::logic_error("BuildCaptureGraph() is called twice!"));

    long long const codecId = settings[Keys::VIDEO][Keys::CODEC_ID].GetInt64();
    std::string extension;
    bool globalHeader = false;
    // Codec id 0 selects an MP4 file and tells the pipelines to use a global header, 1 selects an
    // AVI file without it; another id throws before a file name is requested.
    if (codecId == 0) {
        extension = Tolbek::Conf::IFormatFile::FORMAT_MP4;
        globalHeader = true;
    } else if (codecId == 1) {
        extension = Tolbek::Conf::IFormatFile::FORMAT_AVI;
        globalHeader = false;
    } else {
        BOOST_THROW_EXCEPTION(Tolbek::AddStack(std::logic_error("Bad codec id")));
    }

    // Refuse what no pipeline can record before the file is made.
    for (unsigned long i = 0; i < devices.Count(); ++i) {
        Tolbek::Core::Property const& device = devices[i];
        if (!device.ChildExists(Keys::DEVICE_TYPE))
            BOOST_THROW_EXCEPTION(std::logic_error("Device type is not specified!"));
        long long const type = device[Keys::DEVICE_TYPE].GetInt64();
        // The check reads the settings alone, which is why a recording of sound only never has to
        // pass it.
        if (IsVideoType(type) || type == SCREEN_WITH_CURSOR || type == WINDOW_WITH_CURSOR)
            CheckOutputFrameSize(settings);
    }

    boost::intrusive_ptr<Tolbek::Proc::IConverter> converter = Tolbek::Proc::ConverterSimple::Create();
    converter->SetEvents(events);

    std::string const fileName = m_project.GenerateVideoSourcePath(extension);
    // The generated name is relative to the project's folder: the output needs the full path,
    // while the project is given the bare name further down.
    boost::intrusive_ptr<Tolbek::Core::DataOutputFF> output =
        Tolbek::Core::DataOutputFF::Create(m_project.GetProjectPath() + fileName);
    boost::intrusive_ptr<Tolbek::Conf::IFormatFile> format = Tolbek::Conf::IFormatFile::Create();
    format->GetProperty().SetChildT<std::string>(Tolbek::Conf::IFormatFile::TAG_CONTAINER, extension);
    converter->SetMuxer(Tolbek::Core::CoreManager::Instance().GetMuxerFactory()->CreateMuxer(*format, output));

    bool hasVideo = false;
    bool hasAudio = false;
    bool const hideCursor = settings[Keys::CURSOR][Keys::HIDE_CURSOR].GetBool();
    for (unsigned long i = 0; i < devices.Count(); ++i) {
        Tolbek::Core::Property const& device = devices[i];
        if (!device.ChildExists(Keys::DEVICE_TYPE))
            BOOST_THROW_EXCEPTION(std::logic_error("Device type is not specified!"));
        long long const type = device[Keys::DEVICE_TYPE].GetInt64();
        if (IsVideoType(type))
            hasVideo = true;
        if (IsAudioType(type))
            hasAudio = true;
        // The cursor setting decides between two pipelines for the same device. With the cursor
        // shown, SCREEN becomes 1 | 32 = 33 and WINDOW 2 | 32 = 34, the two cursor kinds; with it
        // hidden they stay 1 and 2. The type itself is left unchanged.
        long long key = type;
        if ((type == SCREEN || type == WINDOW) && !hideCursor)
            key = type | MOUSE_MOVEMENT;

        CreatorFunction creator = nullptr;
        for (CreatorEntry const& entry : CREATORS) {
            if (entry.key == key) {
                creator = entry.creator;
                break;
            }
        }
        if (!creator) {
            VistrelException e;
            e << ErrDescription("Creator function has not been found for specified DeviceTypeId")
              << CapDeviceTypeId(static_cast<DeviceTypeId>(key));
            BOOST_THROW_EXCEPTION(e);
        }

        Tolbek::Core::Property entryCopy(device.GetName());
        entryCopy.CopyDataFrom(device);
        CapturePipeline const pipeline = creator(settings, entryCopy, handler, globalHeader);
        m_captureSources.push_back(pipeline.source);
        converter->AddStream(pipeline.stream);
        // A pipeline may come without a volume filter, so this list can be shorter than the list
        // of sources and its indexes do not match theirs.
        if (pipeline.volumeFilter)
            m_volumeFilters.push_back(pipeline.volumeFilter);
    }

    // Reached only when no pipeline threw, so a failed build adds no path to the project. A
    // recording with picture and sound enters the same file twice, once for each kind.
    if (hasVideo)
        m_project.AddVideoSourcePath(fileName);
    if (hasAudio)
        m_project.AddAudioSourcePath(fileName);
    // Stored last, so after a failed build GetConverterList gives an empty list.
    m_converters.push_back(converter);
}

std::size_t CaptureGraphBuilder::GetCaptureSourceList(std::vector<boost::intrusive_ptr<ICaptureSource>>& sources)
{
    // Replaces what the caller's list held. The pointers share ownership, so the sources live on
    // after the builder is gone.
    sources = m_captureSources;
    return sources.size();
}

std::size_t CaptureGraphBuilder::GetConverterList(std::vector<boost::intrusive_ptr<Tolbek::Proc::IConverter>>& converters)
{
    converters = m_converters;
    return converters.size();
}

std::size_t CaptureGraphBuilder::GetAudioVolumeFilterList(
    std::vector<boost::intrusive_ptr<Tolbek::Proc::IFilterAudioVolume>>& filters)
{
    filters = m_volumeFilters;
    return filters.size();
}

} // namespace Vistrel
} // namespace Tolbek
