// The main window's choice of the sound source: the audio-source list, the check box and the
// system-sound routing.

#include "UI/MainWindow/VLMainWindow.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDesktopServices>
#include <QFrame>
#include <QLayout>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QUrl>

#include <algorithm>

#include "ApplicationController/IVistrelAppController.h"
#include "Core/Base/DeviceTypeId.h"
#include "Core/Interfaces/Keys.h"
#include "Core/Interfaces/Property.h"
#include "Platforms/MacOS/Aurwick/AudioDeviceChanges.h"
#include "Platforms/MacOS/Aurwick/AudioDeviceManager.h"
#include "Settings/CaptureSourceProvidersController.h"
#include "Settings/ICaptureSourceSettingsProvider.h"
#include "UI/MainWindow/VLMainWindowSettings.h"
#include "sdk/gui/Dialogs.h"
#include "sdk/gui/ISettingsManager.h"
#include "ui_VLMainWindow.h"

namespace Keys = Tolbek::Vistrel::Keys;
using Tolbek::Aurwick::AudioDeviceManager;
using Tolbek::Core::Property;
using VLMainWindowSettings::Settings;

namespace {

int const DEVICE_ID_ROLE = Qt::UserRole + 1;    // 33
int const DEVICE_TYPE_ROLE = Qt::UserRole + 2;  // 34
int const SYSTEM_SOUND_ID = -1;

}  // namespace

bool VLMainWindow::LoadEnabledAudioDevice()
{
    return Settings().GetBool(VLMainWindowSettings::UserAudioDeviceEnabled, true);
}

void VLMainWindow::SaveEnabledAudioDevice(bool enabled)
{
    Settings().SetBool(VLMainWindowSettings::UserAudioDeviceEnabled, enabled);
}

QString VLMainWindow::LoadSelectedAudioDevice()
{
    return QString::fromUtf8(Settings().GetString(VLMainWindowSettings::UserAudioDeviceUid, std::string()).c_str());
}

void VLMainWindow::SaveSelectedAudioDevice(QString const& uid)
{
    Settings().SetString(VLMainWindowSettings::UserAudioDeviceUid, std::string(uid.toUtf8().constData()));
}

bool VLMainWindow::HasValidAudioDevices() const
{
    return m_providersController->GetAvaliableDevicesByType(Tolbek::Vistrel::MICROPHONE).Count() > 0;
}

void VLMainWindow::FillAudioDevicesComboBox()
{
    QString const saved = LoadSelectedAudioDevice();
    QStandardItemModel* model = qobject_cast<QStandardItemModel*>(m_ui->audioDevicesComboBox->model());
    model->clear();
    Property const devices = m_providersController->GetAvaliableDevicesByType(Tolbek::Vistrel::MICROPHONE);
    AudioDeviceManager& manager = AudioDeviceManager::Instance();

    QStandardItem* header = new QStandardItem(tr("Devices"));
    header->setEnabled(false);
    model->appendRow(header);
    int row = 1;
    for (Property const& device : devices) {
        Property::const_iterator const title = device.FindChild(Keys::TITLE);
        Property::const_iterator const id = device.FindChild(Keys::DEVICE_ID);
        if (title == device.end() || id == device.end() || title->GetType() != Tolbek::PROPERTY_STRING ||
            id->GetType() != Tolbek::PROPERTY_INT64)
            continue;
        if (title->GetString() == AudioDeviceManager::tolbekAurwickDeviceName)
            continue;
        AudioDeviceManager::DeviceInfo const info =
            manager.FindDeviceById(static_cast<unsigned long long>(id->GetInt64()));
        QString name = QString::fromUtf8(title->GetString().c_str());
        // An output whose monitor is the input: what plays on it is recorded.
        if ((info.flags & 3) == 3)
            name = tr("Monitor of %1").arg(name);
        QStandardItem* item = new QStandardItem(name);
        item->setData(static_cast<qlonglong>(id->GetInt64()), DEVICE_ID_ROLE);
        item->setData(name.contains(QStringLiteral("Soundflower"), Qt::CaseSensitive) ? Tolbek::Vistrel::SOUNDFLOWER
                                                                                      : Tolbek::Vistrel::MICROPHONE,
                      DEVICE_TYPE_ROLE);
        // An empty saved uid names no device (and matches no device that has none).
        if (!saved.isEmpty() && QString::fromUtf8(info.uid.c_str()) == saved)
            row = model->rowCount();
        model->appendRow(item);
    }
    if (devices.Count() > (manager.CanGrab() ? 1u : 0u))
        m_ui->audioDevicesComboBox->insertSeparator(model->rowCount());
    if (saved == QString::fromUtf8(VLMainWindowSettings::SYSTEM_SOUND_FAKE_UID.c_str()) && manager.CanGrab())
        row = model->rowCount();
    QStandardItem* systemSound = new QStandardItem(tr("System Sound"));
    systemSound->setData(SYSTEM_SOUND_ID, DEVICE_ID_ROLE);
    systemSound->setData(Tolbek::Vistrel::SYSTEM_SOUND, DEVICE_TYPE_ROLE);
    model->appendRow(systemSound);

    m_ui->audioDevicesComboBox->setCurrentIndex(row);
    if (m_ui->audioCheckBox->isChecked())
        OnAudioDeviceChanged(row);
    FitAudioDevicesComboBox();
}

void VLMainWindow::FitAudioDevicesComboBox()
{
    // The list shows every name whole; the box itself as wide as its longest name up to a limit, so that
    // a long name does not stretch the window without end (its whole text is in the list).
    int const MAX_BOX_WIDTH = 200;
    QComboBox* box = m_ui->audioDevicesComboBox;
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    int const widest = box->sizeHint().width();
    box->view()->setMinimumWidth(widest);
    box->setMinimumWidth(std::min(widest, MAX_BOX_WIDTH));
    // The frame around it has a least width of its own from the form, which would win over the box's.
    QFrame* frame = m_ui->audioSettingsFrame;
    QVariant form = frame->property("formMinimumWidth");
    if (!form.isValid()) {
        form = frame->minimumWidth();
        frame->setProperty("formMinimumWidth", form);
    }
    frame->layout()->invalidate();
    frame->setMinimumWidth(std::max(form.toInt(), frame->layout()->minimumSize().width()));
}

void VLMainWindow::OnAudioDevicesChanged()
{
    // A recording and its countdown keep the devices they were built with.
    if (m_mode != MAIN_WINDOW_MODE_IDLE) {
        m_audioDevicesStale = true;
        return;
    }
    RefreshAudioDevices();
}

void VLMainWindow::RefreshAudioDevices()
{
    m_audioDevicesStale = false;
    AudioDeviceManager& manager = AudioDeviceManager::Instance();
    // System sound is being routed: the routing keeps the devices it took over.
    if (manager.IsGrabbing())
        return;
    manager.LoadDevices();
    // While the chosen input is gone its choice stays, so that a start names it and its return
    // finds it chosen; the list follows once it is back.
    QString const saved = LoadSelectedAudioDevice();
    if (!saved.isEmpty() && saved != QString::fromUtf8(VLMainWindowSettings::SYSTEM_SOUND_FAKE_UID.c_str())) {
        bool present = false;
        for (Property const& device : m_providersController->GetAvaliableDevicesByType(Tolbek::Vistrel::MICROPHONE)) {
            Property::const_iterator const id = device.FindChild(Keys::DEVICE_ID);
            if (id != device.end() && id->GetType() == Tolbek::PROPERTY_INT64 &&
                QString::fromUtf8(manager.FindDeviceById(static_cast<unsigned long long>(id->GetInt64())).uid.c_str()) ==
                    saved)
                present = true;
        }
        if (!present)
            return;
    }
    FillAudioDevicesComboBox();
}

void VLMainWindow::OnAudioDeviceChanged(int row)
{
    QStandardItemModel* model = qobject_cast<QStandardItemModel*>(m_ui->audioDevicesComboBox->model());
    QStandardItem* item = model->item(row);
    if (!item || !item->data(DEVICE_ID_ROLE).isValid())
        return;
    // Device ids here use all 64 bits (inputs have the high bit of the lower 32 set): never cut them.
    long long id = item->data(DEVICE_ID_ROLE).toLongLong();
    AudioDeviceManager& manager = AudioDeviceManager::Instance();
    bool const systemSound = id == SYSTEM_SOUND_ID;
    if (systemSound && !manager.CanGrab()) {
        // No virtual device: the previous row and its provider stay; the user learns where to get one.
        m_ui->audioDevicesComboBox->setCurrentIndex(m_audioDeviceIndex);
        if (m_ui->audioCheckBox->isEnabled() && m_ui->audioCheckBox->isChecked() && m_controller)
            QDesktopServices::openUrl(QUrl(m_controller->GetSoundflowerHelpURL()));
        return;
    }
    m_settingsProvider->UnsetProviderByType(Tolbek::Vistrel::MICROPHONE);
    m_settingsProvider->UnsetProviderByType(Tolbek::Vistrel::SYSTEM_SOUND);
    if (systemSound) {
        manager.StartGrabbing();
        id = static_cast<long long>(manager.GetAurwick().id);
    } else {
        manager.StopGrabbing();
    }
    m_audioDeviceIndex = row;

    bool const virtualDevice = manager.CanGrab() && static_cast<unsigned long long>(id) == manager.GetAurwick().id;
    SaveSelectedAudioDevice(virtualDevice ? QString::fromUtf8(VLMainWindowSettings::SYSTEM_SOUND_FAKE_UID.c_str())
                                          : QString::fromUtf8(manager.FindDeviceById(static_cast<unsigned long long>(id)).uid.c_str()));

    Property provider(Keys::ROOT_ID);
    provider.SetChildT<long long>(Keys::DEVICE_TYPE,
                                  systemSound ? Tolbek::Vistrel::SYSTEM_SOUND : Tolbek::Vistrel::MICROPHONE);
    provider.SetChildT<long long>(Keys::DEVICE_ID, id);
    // The name the user chose the input by, to name it should it be missing or go away.
    if (!systemSound)
        provider.SetChildT<std::string>(Keys::TITLE, std::string(item->text().toUtf8().constData()));
    provider.SetChildT<double>(Keys::VOLUME, static_cast<double>(static_cast<float>(m_ui->volumeSlider->value()) / 100.0f));
    m_settingsProvider->SetProvider(provider);
}

void VLMainWindow::OnAudioCheckBoxChanged(int state)
{
    if (state == Qt::Unchecked) {
        m_ui->audioSettingsFrame->setEnabled(false);
        SaveEnabledAudioDevice(false);
        m_settingsProvider->UnsetProviderByType(Tolbek::Vistrel::MICROPHONE);
        m_settingsProvider->UnsetProviderByType(Tolbek::Vistrel::SYSTEM_SOUND);
        return;
    }
    if (state != Qt::Checked)
        return;
    if (HasValidAudioDevices()) {
        m_ui->audioSettingsFrame->setEnabled(true);
        SaveEnabledAudioDevice(true);
        OnAudioDeviceChanged(m_ui->audioDevicesComboBox->currentIndex());
        return;
    }
    m_ui->audioCheckBox->setChecked(false);
    QString const url = m_controller ? m_controller->GetSoundflowerHelpURL() : QString();
    QString const text = tr("No audio devices are available.") + QStringLiteral("<br /><br />") +
                         tr("To record system sound please download Tolbek Aurwick <a href=\"%1\">here</a>.").arg(url);
    Tolbek::Gui::AlertBox box(Tolbek::Gui::AlertBox::LEVEL_INFO, tr("No Audio Devices"), text, QMessageBox::Ok, this,
                              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.exec();
}

int VLMainWindow::GetSoundDeviceId() const
{
    int const row = m_ui->audioDevicesComboBox->currentIndex();
    if (row < 0)
        return 0;
    return m_ui->audioDevicesComboBox->itemData(row, DEVICE_TYPE_ROLE).toInt();
}
