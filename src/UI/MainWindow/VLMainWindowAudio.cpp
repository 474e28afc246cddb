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
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QUrl>

#include <algorithm>
#include <memory>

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
int const DEVICE_UID_ROLE = Qt::UserRole + 3;
int const DEVICE_NAME_ROLE = Qt::UserRole + 4;      // the input's own name, without "Monitor of"
int const OUTPUT_MONITOR_ROLE = Qt::UserRole + 5;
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

namespace {

// The row of an input: its name (an output's monitor says so), id, uid and kind.
QStandardItem* InputItem(QString const& name, long long id, QString const& uid, bool outputMonitor)
{
    QStandardItem* item = new QStandardItem(outputMonitor ? VLMainWindow::tr("Monitor of %1").arg(name) : name);
    item->setData(static_cast<qlonglong>(id), DEVICE_ID_ROLE);
    item->setData(name.contains(QStringLiteral("Soundflower"), Qt::CaseSensitive) ? Tolbek::Vistrel::SOUNDFLOWER
                                                                                  : Tolbek::Vistrel::MICROPHONE,
                  DEVICE_TYPE_ROLE);
    item->setData(uid, DEVICE_UID_ROLE);
    item->setData(name, DEVICE_NAME_ROLE);
    item->setData(outputMonitor, OUTPUT_MONITOR_ROLE);
    return item;
}

QString SystemSoundUid()
{
    return QString::fromUtf8(VLMainWindowSettings::SYSTEM_SOUND_FAKE_UID.c_str());
}

}  // namespace

void VLMainWindow::FillAudioDevicesComboBox()
{
    QString const saved = LoadSelectedAudioDevice();
    QStandardItemModel* model = qobject_cast<QStandardItemModel*>(m_ui->audioDevicesComboBox->model());
    // The row shown before (none at the start) stays chosen while its input is listed. When it is the
    // saved input and that has gone, the row is kept as it was, so that a start names the input and
    // its return finds it chosen.
    QStandardItem const* const shown = model->item(m_ui->audioDevicesComboBox->currentIndex());
    QString const shownUid = shown ? shown->data(DEVICE_UID_ROLE).toString() : QString();
    std::unique_ptr<QStandardItem> gone;
    if (!shownUid.isEmpty() && shownUid == saved)
        gone.reset(InputItem(shown->data(DEVICE_NAME_ROLE).toString(), shown->data(DEVICE_ID_ROLE).toLongLong(),
                             shownUid, shown->data(OUTPUT_MONITOR_ROLE).toBool()));
    model->clear();
    Property const devices = m_providersController->GetAvaliableDevicesByType(Tolbek::Vistrel::MICROPHONE);
    AudioDeviceManager& manager = AudioDeviceManager::Instance();

    QStandardItem* header = new QStandardItem(tr("Devices"));
    header->setEnabled(false);
    model->appendRow(header);
    int savedRow = -1;
    int shownRow = -1;
    for (Property const& device : devices) {
        Property::const_iterator const title = device.FindChild(Keys::TITLE);
        Property::const_iterator const id = device.FindChild(Keys::DEVICE_ID);
        if (title == device.end() || id == device.end() || title->GetType() != Tolbek::PROPERTY_STRING ||
            id->GetType() != Tolbek::PROPERTY_INT64)
            continue;
        if (title->GetString() == AudioDeviceManager::tolbekAurwickDeviceName)
            continue;
        Property::const_iterator const uidNode = device.FindChild(Keys::DEVICE_UID);
        Property::const_iterator const monitor = device.FindChild(Keys::OUTPUT_MONITOR);
        QString const uid = uidNode != device.end() && uidNode->GetType() == Tolbek::PROPERTY_STRING
                                ? QString::fromUtf8(uidNode->GetString().c_str())
                                : QString();
        // An output whose monitor is the input: what plays on it is recorded.
        bool const outputMonitor = monitor != device.end() && monitor->GetType() == Tolbek::PROPERTY_BOOL &&
                                   monitor->GetBool();
        // An empty uid names no device (and matches no device that has none).
        if (!uid.isEmpty() && uid == saved)
            savedRow = model->rowCount();
        if (!uid.isEmpty() && uid == shownUid)
            shownRow = model->rowCount();
        model->appendRow(InputItem(QString::fromUtf8(title->GetString().c_str()), id->GetInt64(), uid, outputMonitor));
    }
    int row = savedRow >= 0 ? savedRow : shownRow;
    if (savedRow < 0 && gone) {
        row = model->rowCount();
        model->appendRow(gone.release());
    }
    if (devices.Count() > (manager.CanGrab() ? 1u : 0u))
        m_ui->audioDevicesComboBox->insertSeparator(model->rowCount());
    if (saved == SystemSoundUid() && manager.CanGrab())
        row = model->rowCount();
    QStandardItem* systemSound = new QStandardItem(tr("System Sound"));
    systemSound->setData(SYSTEM_SOUND_ID, DEVICE_ID_ROLE);
    systemSound->setData(Tolbek::Vistrel::SYSTEM_SOUND, DEVICE_TYPE_ROLE);
    model->appendRow(systemSound);
    // Nothing saved is here: the first input stands in, and the saved choice stays for its return.
    if (row < 0)
        row = 1;

    m_ui->audioDevicesComboBox->setCurrentIndex(row);
    m_audioDeviceIndex = row;
    if (m_ui->audioCheckBox->isChecked())
        ApplyAudioDevice(row, false);
    FitAudioDevicesComboBox();
}

void VLMainWindow::FitAudioDevicesComboBox()
{
    // The list shows every name whole; the box itself as wide as its longest name up to a limit, so that
    // a long name does not stretch the window without end (its whole text is in the list). The limit
    // is a name of so many characters of the box's font, in the box's style.
    int const MAX_NAME_CHARACTERS = 21;
    QComboBox* box = m_ui->audioDevicesComboBox;
    box->ensurePolished();
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    int const widest = box->sizeHint().width();
    QStyleOptionComboBox option;
    option.initFrom(box);
    QFontMetrics const metrics = box->fontMetrics();
    int const limit = box->style()
                          ->sizeFromContents(QStyle::CT_ComboBox, &option,
                                             QSize(metrics.averageCharWidth() * MAX_NAME_CHARACTERS, metrics.height()), box)
                          .width();
    box->view()->setMinimumWidth(widest);
    box->setMinimumWidth(std::min(widest, limit));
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
    AudioDeviceManager& manager = AudioDeviceManager::Instance();
    // System sound is being routed: the routing keeps the devices it took over, and the manager reads
    // them again once it has given them back; the list shows what the server has now all the same.
    m_audioDevicesStale = manager.IsGrabbing();
    if (!m_audioDevicesStale)
        manager.LoadDevices();
    FillAudioDevicesComboBox();
}

void VLMainWindow::OnAudioDeviceChanged(int row)
{
    ApplyAudioDevice(row, true);
}

void VLMainWindow::ApplyAudioDevice(int row, bool chosenByUser)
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
    bool const wasGrabbing = manager.IsGrabbing();
    if (systemSound) {
        manager.StartGrabbing();
        id = static_cast<long long>(manager.GetAurwick().id);
    } else {
        manager.StopGrabbing();
    }
    m_audioDeviceIndex = row;

    // Only a row the user picks is saved: a row that stands in for a saved input that is missing
    // leaves that input saved, to be chosen again when it is back.
    if (chosenByUser)
        SaveSelectedAudioDevice(systemSound ? SystemSoundUid() : item->data(DEVICE_UID_ROLE).toString());

    Property provider(Keys::ROOT_ID);
    provider.SetChildT<long long>(Keys::DEVICE_TYPE,
                                  systemSound ? Tolbek::Vistrel::SYSTEM_SOUND : Tolbek::Vistrel::MICROPHONE);
    provider.SetChildT<long long>(Keys::DEVICE_ID, id);
    // The name the user chose the input by, to name it should it be missing or go away.
    if (!systemSound)
        provider.SetChildT<std::string>(Keys::TITLE, std::string(item->text().toUtf8().constData()));
    provider.SetChildT<double>(Keys::VOLUME, static_cast<double>(static_cast<float>(m_ui->volumeSlider->value()) / 100.0f));
    m_settingsProvider->SetProvider(provider);

    // The devices that came or went while the routing had them are read now that it gave them back.
    if (wasGrabbing && !systemSound && m_audioDevicesStale && m_mode == MAIN_WINDOW_MODE_IDLE)
        RefreshAudioDevices();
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
        ApplyAudioDevice(m_ui->audioDevicesComboBox->currentIndex(), false);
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
