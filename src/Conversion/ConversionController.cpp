/*
 * Runs one conversion at a time through the SDK's transcoding controller and turns its callbacks
 * into Qt signals. Initialize builds a graph from the source's streams and a preset and must come
 * before Start, which clears the previous outcome, registers this object as event receiver and
 * starts the work. OnError and OnStop then share m_errorReported to settle which final status goes
 * out, and OnStop ends the registration.
 */
#include "Conversion/ConversionController.h"

#include "sdk/clientapi/Transcoding.h"

namespace Tolbek {
namespace Vistrel {

boost::intrusive_ptr<ConversionController> ConversionController::Create()
{
    return boost::intrusive_ptr<ConversionController>(new ConversionController);
}

ConversionController::ConversionController()
    : m_transcodingController(Tolbek::Proc::CreateTranscodingController(0))
{
}

ConversionController::~ConversionController()
{
    // The workers must be gone before this object is: stop (waiting for them), then unregister.
    try {
        // An exception leaving a destructor would end the program, so a failing stop is swallowed
        // and Unregister still runs.
        Stop();
    } catch (...) {
    }
    // Does nothing when OnStop has already unregistered.
    Unregister();
}

void ConversionController::Initialize(Tolbek::Core::Property request,
                                      boost::intrusive_ptr<Tolbek::Conf::IPreset const> preset)
{
    std::string const source = request["videoFileName"].GetString();
    std::string const output = request["outputFilePath"].GetString();

    boost::intrusive_ptr<ClientAPI::PresetRebuilderConverter> rebuilder = ClientAPI::PresetRebuilderConverter::Create();
    boost::intrusive_ptr<ClientAPI::MediaSourceInfo> info =
        ClientAPI::MediaSourceInfo::Create(source, Tolbek::Core::Property(std::string()));
    boost::intrusive_ptr<ClientAPI::TranscodingDescription> description = ClientAPI::TranscodingDescription::Create(preset);
    std::string id = "DUMMY_ID:";
    for (std::size_t i = 0; i < info->GetStreamsCount(); ++i) {
        boost::intrusive_ptr<ClientAPI::StreamInfoBase> stream =
            info->GetStreamInfo(i, ClientAPI::StreamInfoBase::MODE_TRANSCODE, ClientAPI::StreamInfoBase::s_efxEmpty);
        // Each stream gets its own id by growing the string: "DUMMY_ID:", then "DUMMY_ID:*", then
        // "DUMMY_ID:**".
        stream->SetId(id);
        description->AddStream(stream);
        id += "*";
    }
    long long estimatedBytes = 0;
    boost::intrusive_ptr<Tolbek::Proc::TranscodingGraph> graph =
        description->GetTranscodingGraph(rebuilder, output, estimatedBytes);
    m_transcodingController->SetGraph(graph, std::string())->Execute();
}

void ConversionController::Start()
{
    // A finished conversion's worker may still be reporting its stop: let it end first.
    if (!m_transcodingController->IsRunning())
        Stop();
    // Both resets come before Register and Start, so an early error of the new run cannot be wiped
    // out by them.
    m_errorReported = false;
    {
        std::lock_guard<std::mutex> lock(m_failureMutex);
        m_lastFailure = nullptr;
    }
    Register();
    m_transcodingController->Start()->Execute();
}

void ConversionController::Stop()
{
    boost::intrusive_ptr<Tolbek::Proc::ICommand> command = m_transcodingController->Stop();
    // With no command returned there is nothing to execute.
    if (command)
        command->Execute();
}

void ConversionController::Register()
{
    // Start registers on the caller's thread while OnStop unregisters on a converter thread; the
    // mutex keeps the flag and the two receiver lists in step. The flag also makes a repeated call
    // harmless.
    std::lock_guard<std::mutex> lock(m_registrationMutex);
    if (m_registered)
        return;
    m_transcodingController->AddStatusEventsReceiver(this);
    m_transcodingController->AddProgressEventsReceiver(this);
    m_registered = true;
}

void ConversionController::Unregister()
{
    std::lock_guard<std::mutex> lock(m_registrationMutex);
    if (!m_registered)
        return;
    m_transcodingController->RemoveStatusEventsReceiver(this);
    m_transcodingController->RemoveProgressEventsReceiver(this);
    m_registered = false;
}

void ConversionController::OnError(Tolbek::Proc::IConverterController&, Tolbek::Proc::ProcessingError const& error,
                                   std::string const&)
{
    {
        std::lock_guard<std::mutex> lock(m_failureMutex);
        // Keeps a copy, since the reference belongs to the callback. It is stored before the
        // signal, so a slot reacting to status 4 already finds it in LastFailure. A second error
        // replaces the stored one but emits nothing, because exchange then returns true.
        m_lastFailure = std::make_exception_ptr(error);
    }
    // One final status per conversion: the stop that follows an error reports nothing more.
    if (!m_errorReported.exchange(true))
        emit ConversionStatusChanged(STATUS_ERROR);
}

std::exception_ptr ConversionController::LastFailure() const
{
    std::lock_guard<std::mutex> lock(m_failureMutex);
    return m_lastFailure;
}

void ConversionController::OnStop(Tolbek::Proc::IConverterController&, std::string const&)
{
    // Each run ends its own registration here, and the next Start makes a new one.
    Unregister();
    // After an error the flag is set, so listeners get 4 and no 3; without one they get just 3.
    if (!m_errorReported)
        emit ConversionStatusChanged(STATUS_STOPPED);
}

void ConversionController::OnProgressTotal(Tolbek::Proc::IConverterController&, int percent, long long, int elapsed,
                                           int remaining, std::string const&)
{
    emit ConversionProgressChanged(percent, elapsed, remaining);
}

// Of the progress and status events, just the total progress, errors and the stop reach listeners;
// the handlers below are deliberately empty.
void ConversionController::OnCompositionCreated(Tolbek::Proc::IConverterController&, std::vector<std::string> const&,
                                                std::string const&)
{
}
void ConversionController::OnStart(Tolbek::Proc::IConverterController&, std::string const&) {}
void ConversionController::OnPause(Tolbek::Proc::IConverterController&, std::string const&) {}
void ConversionController::OnResume(Tolbek::Proc::IConverterController&, std::string const&) {}
void ConversionController::OnProgressSource(Tolbek::Proc::IConverterController&, int, long long, int, int,
                                            std::string const&)
{
}

}  // namespace Vistrel
}  // namespace Tolbek
