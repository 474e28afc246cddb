/*
 * Keeps the chosen capture device of each kind and combines them into one settings property.
 * Choosing a screen drops the window and the reverse, and the microphone and the system sound
 * exclude each other in the same way.
 */
#include "Settings/CaptureSourceSettingsProvider.h"

#include "Core/Interfaces/Keys.h"

namespace Tolbek {
namespace Vistrel {

CaptureSourceSettingsProvider::CaptureSourceSettingsProvider() {}

CaptureSourceSettingsProvider::~CaptureSourceSettingsProvider() {}

void CaptureSourceSettingsProvider::SetProvider(Tolbek::Core::Property const& provider)
{
    DeviceTypeId const type = static_cast<DeviceTypeId>(provider[Keys::DEVICE_TYPE].GetInt64());
    switch (type) {
    case SCREEN:
        UnsetProviderByType(WINDOW);
        break;
    case WINDOW:
        UnsetProviderByType(SCREEN);
        break;
    case MICROPHONE:
        UnsetProviderByType(SYSTEM_SOUND);
        break;
    case SYSTEM_SOUND:
        UnsetProviderByType(MICROPHONE);
        break;
    default:
        break;
    }
    // Replaces an earlier choice of the same kind. Kinds the switch does not name are stored too,
    // without displacing another.
    m_providers[type] = provider;
}

Tolbek::Core::Property CaptureSourceSettingsProvider::providerByType(DeviceTypeId type)
{
    auto found = m_providers.find(type);
    if (found == m_providers.end())
        found = m_providers.emplace(type, Tolbek::Core::Property(std::string())).first;
    return found->second;
}

void CaptureSourceSettingsProvider::UnsetProviderByType(DeviceTypeId type)
{
    m_providers.erase(type);
}

Tolbek::Core::Property CaptureSourceSettingsProvider::GetCaptureSettings()
{
    Tolbek::Core::Property settings(Keys::ROOT_ID);
    // The map is sorted by kind, so the order of the SetProvider calls does not show in the
    // result.
    for (auto const& entry : m_providers) {
        if (!entry.second.IsEmpty())
            settings.Add(entry.second);
    }
    return settings;
}

} // namespace Vistrel
} // namespace Tolbek
