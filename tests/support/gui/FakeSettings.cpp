/*
 * Implements the recording side of the settings fakes. A setter first appends its name and
 * argument to its object's `calls` and then stores the value for the matching getter, without
 * checking or clamping it. The helpers in the unnamed namespace give the texts one format, which
 * tests compare literally. The capture-source fake differs in that it hands the data on to a real
 * provider instead of fields of its own.
 */
#include "FakeSettings.h"

#include "Core/Interfaces/Keys.h"
#include "Settings/ConvertationSettingsController.h"

#include <algorithm>
#include <sstream>

namespace Tolbek {
namespace Vistrel {
namespace Testing {

namespace {

// The Text overloads must stay above Record: for built-in argument types the template finds only
// those declared before it.
std::string Text(QString const& value) { return value.toStdString(); }
std::string Text(bool value) { return value ? "true" : "false"; }
std::string Text(int value) { return std::to_string(value); }
std::string Text(double value)
{
    // A stream drops trailing zeros, where std::to_string would give "25.000000" for 25.0. It
    // keeps six significant digits: 25.0 becomes "25" and 29.97 stays "29.97".
    std::ostringstream out;
    out << value;
    return out.str();
}

template <class T>
void Record(std::vector<std::string>& calls, char const* name, T const& value)
{
    // For example, name "SetUseYUV" and value true give "SetUseYUV(true)".
    calls.push_back(std::string(name) + "(" + Text(value) + ")");
}

}  // namespace

Tolbek::Core::Property FakeGeneralSettingsController::GetGeneralSettings(
    boost::shared_ptr<ICaptureSourceSettingsProvider>) const
{
    // The providers passed in are ignored; a test that expects them in the answer puts them into
    // generalSettings itself.
    return generalSettings;
}

void FakeGeneralSettingsController::SetProjectsFolderPath(QString const& path)
{
    Record(calls, "SetProjectsFolderPath", path);
    projectsFolder = path;
}
void FakeGeneralSettingsController::SetVideoCodecId(VideoCodecId id)
{
    // The cast selects the int overload of Text, so the record holds the enumerator's number and
    // not its name.
    Record(calls, "SetVideoCodecId", int(id));
    videoCodec = id;
}
void FakeGeneralSettingsController::SetUseYUV(bool use)
{
    Record(calls, "SetUseYUV", use);
    useYUV = use;
}
void FakeGeneralSettingsController::SetFrameRate(double rate)
{
    Record(calls, "SetFrameRate", rate);
    frameRate = rate;
}
void FakeGeneralSettingsController::SetFrameSizeId(FrameSizeId id)
{
    Record(calls, "SetFrameSizeId", int(id));
    // Only the id changes; frameWidth and frameHeight keep their values whatever size is chosen.
    frameSize = id;
}
void FakeGeneralSettingsController::SetFrameWidth(int width)
{
    Record(calls, "SetFrameWidth", width);
    frameWidth = width;
}
void FakeGeneralSettingsController::SetFrameHeight(int height)
{
    Record(calls, "SetFrameHeight", height);
    frameHeight = height;
}
void FakeGeneralSettingsController::SetAudioQualityId(AudioQualityId id)
{
    Record(calls, "SetAudioQualityId", int(id));
    audioQuality = id;
}
void FakeGeneralSettingsController::SetUseClickSounds(bool use)
{
    Record(calls, "SetUseClickSounds", use);
    useClickSounds = use;
}
void FakeGeneralSettingsController::SetHideCursor(bool hide)
{
    Record(calls, "SetHideCursor", hide);
    hideCursor = hide;
}
void FakeGeneralSettingsController::SetHighlightCursor(bool highlight)
{
    Record(calls, "SetHighlightCursor", highlight);
    highlightCursor = highlight;
}
void FakeGeneralSettingsController::SetHighlightCursorColor(QColor const& color)
{
    // HexArgb puts alpha first, so the default colour (255, 255, 0, 128) is recorded as
    // "#80ffff00".
    Record(calls, "SetHighlightCursorColor", color.name(QColor::HexArgb));
    highlightCursorColor = color;
}
void FakeGeneralSettingsController::SetHighlightClicks(bool highlight)
{
    Record(calls, "SetHighlightClicks", highlight);
    highlightClicks = highlight;
}
void FakeGeneralSettingsController::SetAutoUpdateCheckEnabled(bool enabled)
{
    Record(calls, "SetAutoUpdateCheckEnabled", enabled);
    autoUpdateCheck = enabled;
}
void FakeGeneralSettingsController::SetAllowSendStatistics(bool allow)
{
    Record(calls, "SetAllowSendStatistics", allow);
    allowSendStatistics = allow;
}
void FakeGeneralSettingsController::SetGlobalHotkeyStartStopCapture(QString const& text)
{
    Record(calls, "SetGlobalHotkeyStartStopCapture", text);
    hotkeyStartStop = text;
}
void FakeGeneralSettingsController::SetGlobalHotkeyPauseResumeCapture(QString const& text)
{
    Record(calls, "SetGlobalHotkeyPauseResumeCapture", text);
    hotkeyPauseResume = text;
}

boost::intrusive_ptr<Tolbek::Conf::IPreset const> FakeConvertationSettingsController::GetConvertationPreset(
    std::string const& id)
{
    FindPresetPredicate const matches(id);
    // The lists are searched in this order and the first match ends the search, which gives
    // standard presets their precedence. An identifier found in neither list yields null.
    for (PresetList const* list : {&standardPresets, &userPresets}) {
        auto const found = std::find_if(list->begin(), list->end(), matches);
        if (found != list->end())
            return *found;
    }
    return nullptr;
}

void FakeConvertationSettingsController::SetUserPresets(PresetList const& presets)
{
    // Only the number of presets is recorded; a test that cares which ones they are reads
    // userPresets.
    Record(calls, "SetUserPresets", int(presets.size()));
    userPresets = presets;
}

void FakeConvertationSettingsController::SaveSettings()
{
    // Nothing is written anywhere, and LoadSettings likewise reads nothing: the presets stay as
    // they are.
    calls.push_back("SaveSettings()");
}

void FakeConvertationSettingsController::LoadSettings(std::string const& folder)
{
    calls.push_back("LoadSettings(" + folder + ")");
}

FakeUserSettingsController::FakeUserSettingsController()
    : general(new FakeGeneralSettingsController()), convertation(new FakeConvertationSettingsController())
{
}

void FakeUserSettingsController::SetWorkMode(AppMode mode)
{
    Record(calls, "SetWorkMode", int(mode));
    workMode = mode;
}

void FakeCaptureSourceSettingsProvider::SetProvider(Tolbek::Core::Property const& provider)
{
    // The type is read only if the child exists; a provider without one is recorded as
    // "SetProvider(?)" and still passed to the store.
    bool const typed = provider.ChildExists(Keys::DEVICE_TYPE);
    calls.push_back("SetProvider(" + (typed ? std::to_string(provider[Keys::DEVICE_TYPE].GetInt64()) : "?") + ")");
    store.SetProvider(provider);
}

Tolbek::Core::Property FakeCaptureSourceSettingsProvider::providerByType(DeviceTypeId type)
{
    // Reads go straight to the store and are not recorded, so `calls` holds changes only.
    return store.providerByType(type);
}

void FakeCaptureSourceSettingsProvider::UnsetProviderByType(DeviceTypeId type)
{
    Record(calls, "UnsetProviderByType", int(type));
    store.UnsetProviderByType(type);
}

Tolbek::Core::Property FakeCaptureSourceSettingsProvider::GetCaptureSettings()
{
    return store.GetCaptureSettings();
}

}  // namespace Testing
}  // namespace Vistrel
}  // namespace Tolbek
