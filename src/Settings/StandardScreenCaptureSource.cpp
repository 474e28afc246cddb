/*
 * Reads the standard capture-area sizes from a JSON file in the application bundle into one
 * property tree, and hands out copies of it.
 */
#include "Settings/StandardScreenCaptureSource.h"

#include "Core/Interfaces/Keys.h"
#include "sdk/core/DataFile.h"
#include "sdk/core/PropertySerializer.h"

namespace Tolbek {
namespace Vistrel {

const char* const StandardScreenCaptureSource::STANDARD_SETTINGS_FILE = "standard_providers_utf-8.json";

// The empty name is only a placeholder; LoadSettings replaces the whole tree.
StandardScreenCaptureSource::StandardScreenCaptureSource(QString const& bundlePath)
    : m_devices(std::string())
{
    LoadSettings(bundlePath);
}

StandardScreenCaptureSource::~StandardScreenCaptureSource() {}

Tolbek::Core::Property StandardScreenCaptureSource::GetAvaliableDevices() const
{
    return m_devices;
}

void StandardScreenCaptureSource::LoadSettings(QString const& bundlePath)
{
    // Starting from a fresh root keeps entries of an earlier load from mixing with the new ones.
    m_devices = Tolbek::Core::Property(Keys::ROOT_ID);
    QString const path = QString("%1/Contents/Resources/%2").arg(bundlePath, QString(STANDARD_SETTINGS_FILE));
    auto input = Tolbek::Core::DataInputFile::Create(path.toUtf8().toStdString());
    Tolbek::Core::PropertySerializer::Deserialize(m_devices, input, true);
}

} // namespace Vistrel
} // namespace Tolbek
