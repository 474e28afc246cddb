#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>

#include <boost/shared_ptr.hpp>

#include <functional>
#include <memory>

#include "Core/Base/SteadyTime.h"
#include "UI/MainWindow/MainWindowMode.h"
#include "UI/Menus/IUserUIManageCapture.h"
#include "UI/SelectAreaWidget/selectedareanotificationpublisher.h"
#include "sdk/core/Property.h"

namespace Tolbek {
namespace Aurwick {
class AudioDeviceChanges;
}
}

class Ui_VLMainWindow;
class MainMenuBar;
class ModifyAreaWindow;
class SelectAreaWindow;

namespace Tolbek {
namespace Vistrel {
class CaptureSourceProvidersController;
class ICaptureSourceSettingsProvider;
class IVistrelAppController;
class SelectedAreaNotificationPublisher;
}
}

// The recorder's control window: capture area, sound source and volume and Start while idle; the
// running duration, capture volume, Pause/Resume, Stop and Cancel from the start of a countdown to the
// stop of the recording. Created once and owned by the application controller, which sets its mode.
class VLMainWindow : public QMainWindow,
                     public Tolbek::Vistrel::ISelectionAreaNotificationSubscriber,
                     public IUserUIManageCapture
{
    Q_OBJECT
public:
    typedef Tolbek::Vistrel::SteadyTime SteadyTime;

    VLMainWindow(boost::shared_ptr<Tolbek::Vistrel::ICaptureSourceSettingsProvider> settingsProvider,
                 Tolbek::Vistrel::IVistrelAppController* controller, QWidget* parent = nullptr);
    ~VLMainWindow() override;

    void SetMainWindowMode(MainWindowMode mode);
    MainWindowMode GetMainWindowMode() const { return m_mode; }
    // The Pause button becomes Resume; the clock stops at its next tick.
    void OnPause();
    // The button becomes Pause again; the clock goes on without the paused time.
    void OnResume();
    // Start Recording and Stop Recording show the current start/stop hot key.
    void UpdateShortcuts();
    // May be called on any thread: the recording is stopped on the GUI thread.
    void PerformStopCapture();

    long long GetDurationMilliseconds() const;
    // The ScreenTypeId of the chosen area, its width and its height.
    void GetScreenTypeIdAndWindowSize(int& screenTypeId, int& width, int& height) const;
    // The device type of the current audio-source row (0 without one).
    int GetSoundDeviceId() const;

    // The menu bar's controller (the player shows the same menus through it).
    MainMenuBar* GetMenuBar() const;

    // The clock the duration is measured on (tests drive their own).
    void SetDurationClock(std::function<SteadyTime()> clock);

    // Area notifications (the area windows through the publisher).
    void OnSelectedAreaChanged(QRect area) override;
    void OnStartSelectedAreaChange(QPoint point) override;
    void OnStopSelectedAreaChange(QRect area) override;
    void OnAreaDidSelected(Tolbek::Core::Property const& provider) override;

    // Placement beside the area (given in area coordinates): the top-left corner of the window's
    // frame, title bar and borders included.
    QPoint CalculateWindowPosition(QRect const& area);
    // Moves the window beside the area so that its whole frame stays outside it; placed again when
    // the window manager reports the frame it drew.
    void PlaceBesideArea(QRect const& area);
    // The saved area, or (-1, -1) 640 x 480 when none is saved or it can no longer be used.
    static QRect LoadSelectedArea();
    static void SaveSelectedArea(QRect const& area);
    // The top-left corner that centres a rectangle of the size on the primary screen (area coordinates).
    QPoint TopLeftPointForSize(QSize const& size) const;
    // The chosen-screen provider tree of an area given in area coordinates.
    Tolbek::Core::Property BuildProviderByArea(QRect area) const;

signals:
    void StopCaptureSignal();

public slots:
    void OnSelectAreaPushButtonClicked() override;

private slots:
    void OnSpinBoxValueChanged(int);
    void OnStartRecordingPushButtonClicked();
    void OnDeleteVideoPushButtonClicked();
    void OnPausePushButtonClicked();
    void OnStopPushButtonClicked();
    void OnCapturePresetChanged(int row);
    void OnAudioDeviceChanged(int row);
    void OnAudioCheckBoxChanged(int state);
    void OnVolumeSliderValueChanged(int value);
    void OnCapturingVolumeSliderValueChanged(int value);
    void OnAboutToQuit();
    void OnApplicationStarted();
    void OnStopCaptureRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool nativeEvent(QByteArray const& eventType, void* message, long* result) override;

private:
    // A stopwatch on the duration clock.
    class DurationTimer
    {
    public:
        DurationTimer();
        void SetClock(std::function<SteadyTime()> clock);
        SteadyTime::Duration restart();

    private:
        std::function<SteadyTime()> m_clock;
        SteadyTime m_start;
    };

    void FillPresetComboBox();
    void FillAudioDevicesComboBox();
    // The sound inputs came or went, or the sound server came back: the list is read again once no
    // recording runs, and the chosen input takes its new id when it is back.
    void OnAudioDevicesChanged();
    void RefreshAudioDevices();
    // Makes the row the sound source; a row the user chose is also saved as the choice.
    void ApplyAudioDevice(int row, bool chosenByUser);
    void FitAudioDevicesComboBox();
    void SetCustomArea(QRect const& area);
    bool HasValidAudioDevices() const;
    static bool LoadEnabledAudioDevice();
    static void SaveEnabledAudioDevice(bool enabled);
    static QString LoadSelectedAudioDevice();
    static void SaveSelectedAudioDevice(QString const& uid);
    void DecorateForm();
    void UpdateWindowTitle();
    void ModifyUIFonts();
    void SetWindowChrome(double opacity);
    void ConnectSpinBoxes(bool connected);
    void SetPauseButton(bool paused);
    void FixSizeToPanel(QWidget* panel);
    // Buttons, size fields and panels wide enough for their texts in the current language.
    void FitFormToTexts();
    void SetMenuItem(int menu, int position, bool enabled);
    void SetTrayText(QString const& text);
    // The frame the window manager draws around the window; without one known, a title bar of
    // m_titleBarHeight above it.
    QMargins FrameExtents() const;
    // The frame as the window manager reports it (none without a window manager).
    QMargins RealFrameExtents() const;
    QRect AreaToGlobal(QRect const& area) const;
    static bool ADialogIsOpen();
    void KeepAreaFrameOutOfDialogsWay();
    QRect GlobalToArea(QRect const& area) const;

    Ui_VLMainWindow* m_ui;
    Tolbek::Vistrel::IVistrelAppController* m_controller;
    boost::shared_ptr<Tolbek::Vistrel::SelectedAreaNotificationPublisher> m_publisher;
    QPointer<SelectAreaWindow> m_selectAreaWindow;
    QPointer<ModifyAreaWindow> m_modifyAreaWindow;
    int m_titleBarHeight;
    double m_dragOpacity;
    QPointer<MainMenuBar> m_menuBar;
    MainWindowMode m_mode;
    SteadyTime::Duration m_duration;
    DurationTimer m_durationTimer;
    boost::shared_ptr<Tolbek::Vistrel::CaptureSourceProvidersController> m_providersController;
    boost::shared_ptr<Tolbek::Vistrel::ICaptureSourceSettingsProvider> m_settingsProvider;
    bool m_windowInsideArea;
    int m_audioDeviceIndex;
    QRect m_areaBeforeSelection;
    // The full-screen selection shows: its area changes are not taken until it ends.
    bool m_selecting;
    // The window minimises itself for a countdown: its show must not restore it.
    bool m_minimizing;
    // The area the window was last placed beside, and the frame that placement counted with.
    QRect m_placedArea;
    QMargins m_placedFrame;
    // The area frame hid for a dialog of the program and comes back when the last one closes.
    bool m_frameHiddenForDialog;
    // The duration clock's running timers.
    QSet<int> m_durationTimers;
    // The sound server's device changes, and whether the list waits for the recording to end.
    std::unique_ptr<Tolbek::Aurwick::AudioDeviceChanges> m_deviceChanges;
    bool m_audioDevicesStale = false;
};
