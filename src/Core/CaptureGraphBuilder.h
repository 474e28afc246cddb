/*
 * Declares the builder that makes a recording's graph, as an interface and its standard
 * implementation. A caller runs BuildCaptureGraph once and then collects the sources, converters
 * and volume filters through the three getters, which is the only way to reach the finished graph.
 * The builder can be destroyed after that, because the lists hold counted references.
 */
#pragma once

#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "Core/CaptureSource/ICaptureEvent.h"
#include "Core/CaptureSource/ICaptureSource.h"
#include "sdk/core/Property.h"
#include "sdk/proc/Converter.h"
#include "sdk/proc/Filters.h"

namespace Tolbek {
namespace Vistrel {

class IProject;

// Builds the capture graph of one recording: one converter writing every stream into one file of
// the project, and one pipeline per device of the devices tree.
class ICaptureGraphBuilder
{
public:
    // Virtual because CaptureController owns and deletes the builder through this interface.
    virtual ~ICaptureGraphBuilder() {}

    // The handler is a counted reference, but events is a raw pointer that the builder does not
    // keep alive.
    virtual void BuildCaptureGraph(Tolbek::Core::Property settings, Tolbek::Core::Property devices,
                                   boost::intrusive_ptr<ICaptureEventHandler> handler,
                                   Tolbek::Proc::IConverterEvents* events) = 0;
    // Each getter overwrites the list it is given and returns the new size; before a build that is
    // 0.
    virtual std::size_t GetCaptureSourceList(std::vector<boost::intrusive_ptr<ICaptureSource>>& sources) = 0;
    virtual std::size_t GetConverterList(std::vector<boost::intrusive_ptr<Tolbek::Proc::IConverter>>& converters) = 0;
    virtual std::size_t GetAudioVolumeFilterList(
        std::vector<boost::intrusive_ptr<Tolbek::Proc::IFilterAudioVolume>>& filters) = 0;
};

class CaptureGraphBuilder : public ICaptureGraphBuilder
{
public:
    explicit CaptureGraphBuilder(IProject& project);
    ~CaptureGraphBuilder() override;

    CaptureGraphBuilder(CaptureGraphBuilder const&) = delete;
    CaptureGraphBuilder& operator=(CaptureGraphBuilder const&) = delete;

    void BuildCaptureGraph(Tolbek::Core::Property settings, Tolbek::Core::Property devices,
                           boost::intrusive_ptr<ICaptureEventHandler> handler,
                           Tolbek::Proc::IConverterEvents* events) override;
    std::size_t GetCaptureSourceList(std::vector<boost::intrusive_ptr<ICaptureSource>>& sources) override;
    std::size_t GetConverterList(std::vector<boost::intrusive_ptr<Tolbek::Proc::IConverter>>& converters) override;
    std::size_t GetAudioVolumeFilterList(
        std::vector<boost::intrusive_ptr<Tolbek::Proc::IFilterAudioVolume>>& filters) override;

private:
    // Held by reference, so the project has to outlive the builder; CaptureController ensures this
    // by keeping its own shared pointer to it.
    IProject& m_project;
    std::vector<boost::intrusive_ptr<ICaptureSource>> m_captureSources;
    std::vector<boost::intrusive_ptr<Tolbek::Proc::IConverter>> m_converters;
    std::vector<boost::intrusive_ptr<Tolbek::Proc::IFilterAudioVolume>> m_volumeFilters;
};

} // namespace Vistrel
} // namespace Tolbek
