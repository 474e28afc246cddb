/*
 * Runs the recorder's main window, which shows either a set-up panel or a recording panel, and
 * keeps the area frame, the menu items, the tray text and the recorded time in step with it.
 * Button clicks only call the application controller; the panels change in SetMainWindowMode and
 * the pause button in SetPauseButton. The recorded time is a sum of clock intervals gathered by
 * timer ticks, and the timer ends itself once the capture is paused or over. Placement tries each
 * side of the chosen area in turn and remembers whether the window had to lie inside it, which
 * later decides whether it is minimized before the capture.
 */
#include "UI/MainWindow/VLMainWindow.h"

#include "Platforms/MacOS/Aurwick/AudioDeviceChanges.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QIcon>
#include <QPixmap>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QTimerEvent>
#include <QtGlobal>

#include <unistd.h>

#include <algorithm>
#include <new>

#include "ApplicationController/IVistrelAppController.h"
#include "Settings/CaptureSourceProvidersController.h"
#include "Settings/ICaptureSourceSettingsProvider.h"
#include "Settings/IGeneralSettingsController.h"
#include "Settings/IUserSettingsController.h"
#include "Tracking/StatisticsHandler.h"
#include "UI/MainWindow/VLMainWindowSettings.h"
#include "UI/Menus/AbstractCaptureTrayMenu.h"
#include "UI/Menus/MainMenuBar.h"
#include "UI/SelectAreaWidget/modifyareawindow.h"
#include "UI/SelectAreaWidget/selectareawindow.h"
#include "UI/SelectAreaWidget/selectedareanotificationpublisher.h"
#include "Utils/CommonUtils.h"
#include "sdk/gui/Application.h"
#include "sdk/gui/CustomizationManager.h"
#include "sdk/gui/LookAndFeelManager.h"
#include "sdk/gui/Screens.h"
#include "sdk/gui/SettingsManager.h"
#include "sdk/gui/Utils.h"
#include "sdk/gui/WindowHelpers.h"
#include "ui_VLMainWindow.h"

using Tolbek::Vistrel::IVistrelAppController;

namespace VLMainWindowSettings {

std::string const UserXID = "user_x_id";
std::string const UserYID = "user_y_id";
std::string const UserWidthID = "user_width_id";
std::string const UserHeightID = "user_height_id";
std::string const UserAudioDeviceUid = "user_audio_device_uid";
std::string const UserAudioDeviceEnabled = "user_audio_device_enabled";
std::string const SYSTEM_SOUND_FAKE_UID = "SYSTEM_SOUND_FAKE_UID";

// Prefers the application's own settings manager. The fallback is built on the first call that
// needs it, from the names set at that moment, so names changed later do not reach it.
Tolbek::Gui::ISettingsManager& Settings()
{
    Tolbek::Gui::Application* application = Tolbek::Gui::Application::Instance();
    if (application && application->GetSettingsManager())
        return *application->GetSettingsManager();
    static Tolbek::Gui::SettingsManager fallback(QCoreApplication::applicationName().toStdString(),
                                                 QCoreApplication::organizationName().toStdString());
    return fallback;
}

}  // namespace VLMainWindowSettings

namespace {

// Taken as the height of the frame's top until the real frame is known; see FrameExtents.
int const TITLE_BAR_HEIGHT = 21;
double const DRAG_OPACITY = 0.3;
// Sets only how often the shown time is refreshed. The time itself comes from the clock, so a late
// tick loses nothing.
int const DURATION_TICK_MS = 500;
// Between the capture's start and the recording controls becoming usable.
useconds_t const CONTROLS_PAUSE_US = 1000000;

// Positions of the menu items the modes switch (separators counted).
int const HIDE_ITEM = 5;
// Positions count within one menu: these two belong to the File menu, the next two start again at
// 0 in the Effects menu.
int const START_RECORDING_ITEM = 0;
int const STOP_RECORDING_ITEM = 1;
int const SHOW_CURSOR_ITEM = 0;
int const USE_CLICK_SOUND_ITEM = 1;

QString const ICON_START = QStringLiteral(":/TrayMenu/record.png");
QString const ICON_PAUSE = QStringLiteral(":/TrayMenu/pause.png");
QString const ICON_RESUME = QStringLiteral(":/TrayMenu/record.png");
QString const ICON_STOP = QStringLiteral(":/TrayMenu/stop.png");
QString const ICON_VOLUME = QStringLiteral(":/MainWindow/volume-low.png");
QString const ICON_APPLICATION = QStringLiteral(":/Application/vistrel.png");
QSize const BUTTON_ICON_SIZE(20, 20);

// A style sheet rule that depends on a dynamic property is not evaluated again when the property
// changes; polishing the widget anew makes the new value visible.
void Repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

// Gives an empty string when there is no controller or no look-and-feel manager, so callers need
// no checks of their own.
QString CurrentLocale(IVistrelAppController* controller)
{
    if (!controller)
        return QString();
    boost::shared_ptr<Tolbek::Gui::LookAndFeelManager> lookAndFeel = controller->GetLookAndFeelManager();
    if (!lookAndFeel)
        return QString();
    return QString::fromUtf8(lookAndFeel->GetCurrentLocale().c_str());
}

}  // namespace

// m_start is read through m_clock, so the clock has to be declared before it in the class.
VLMainWindow::DurationTimer::DurationTimer() : m_clock(&SteadyTime::Now), m_start(m_clock()) {}

// An empty function brings back the steady clock. The start is read again because a difference
// between readings of two different clocks means nothing.
void VLMainWindow::DurationTimer::SetClock(std::function<SteadyTime()> clock)
{
    m_clock = clock ? std::move(clock) : std::function<SteadyTime()>(&SteadyTime::Now);
    m_start = m_clock();
}

// One reading ends the old interval and begins the next, so intervals join without gap or overlap:
// readings at 0, 500 and 1010 ms give 500 and 510, together 1010.
VLMainWindow::SteadyTime::Duration VLMainWindow::DurationTimer::restart()
{
    SteadyTime const now = m_clock();
    SteadyTime::Duration const elapsed = now - m_start;
    m_start = now;
    return elapsed;
}

// The order of the steps matters: the publisher comes before the area windows that receive it, the
// form before anything that uses m_ui, and the width fitting last, when all texts are in place.
VLMainWindow::VLMainWindow(boost::shared_ptr<Tolbek::Vistrel::ICaptureSourceSettingsProvider> settingsProvider,
                           IVistrelAppController* controller, QWidget* parent)
    : QMainWindow(parent)
    , m_ui(new Ui_VLMainWindow)
    , m_controller(controller)
    , m_titleBarHeight(TITLE_BAR_HEIGHT)
    , m_dragOpacity(DRAG_OPACITY)
    , m_mode(MAIN_WINDOW_MODE_IDLE)
    , m_windowInsideArea(false)
    , m_audioDeviceIndex(1)
    , m_selecting(false)
    , m_minimizing(false)
    , m_frameHiddenForDialog(false)
{
    // The nothrow allocations leave a null pointer on failure instead of throwing; the check
    // further down then asks the controller to quit. The constructor still runs to its end, so
    // later code tests these pointers before use.
    m_publisher.reset(new (std::nothrow) Tolbek::Vistrel::SelectedAreaNotificationPublisher());
    if (m_publisher)
        m_modifyAreaWindow = new (std::nothrow) ModifyAreaWindow(m_publisher);

    m_ui->setupUi(this);
    DecorateForm();
    // With the application-wide filter below, the window's own events pass eventFilter twice. What
    // is done for them there, closing the lists and raising the frame, ends the same when
    // repeated.
    installEventFilter(this);
    // The program's dialogs, wherever they open: the area frame makes way for them.
    qApp->installEventFilter(this);
    UpdateWindowTitle();
    m_titleBarHeight = TITLE_BAR_HEIGHT;

    m_providersController.reset(new Tolbek::Vistrel::CaptureSourceProvidersController(
        m_controller ? m_controller->GetBundlePath() : QString()));
    m_settingsProvider = settingsProvider;

    if (m_publisher)
        m_selectAreaWindow =
            new (std::nothrow) SelectAreaWindow(m_providersController, m_settingsProvider, m_publisher);
    m_menuBar = new (std::nothrow) MainMenuBar(m_ui->menuBar, m_controller, this, nullptr);

    if (!m_selectAreaWindow || !m_modifyAreaWindow || !m_menuBar || !m_publisher || !m_settingsProvider) {
        qCritical("Some class fields were not initialized correctly.");
        if (m_controller)
            m_controller->Quit();
    }

    resize(width(), height() - m_titleBarHeight);
    setWindowFlags((windowFlags() & ~Qt::WindowMaximizeButtonHint) | Qt::WindowSystemMenuHint);
    setWindowOpacity(1.0);
    // winId() creates the native window if there is none yet, so the window flags are set before
    // this call.
    Tolbek::Gui::disableWidgetZoomButton(winId());

    SetMainWindowMode(MAIN_WINDOW_MODE_IDLE);

    // An area can be as large as all screens together: two screens 1920 wide side by side allow
    // 3840. Without screens the width is 0, and the std::max keeps the maximum from dropping below
    // the box's minimum, which Qt would otherwise lower as well.
    QRect const screens = Tolbek::Gui::Screens().UnionRect();
    m_ui->widthSpinBox->setMaximum(std::max(screens.width(), m_ui->widthSpinBox->minimum()));
    m_ui->heigthSpinBox->setMaximum(std::max(screens.height(), m_ui->heigthSpinBox->minimum()));

    connect(qApp, &QCoreApplication::aboutToQuit, this, &VLMainWindow::OnAboutToQuit);
    // The signal is looked up by name at run time because the application class may not have it;
    // the request for an update check then serves as the sign that the program is running.
    if (Tolbek::Gui::Application* application = Tolbek::Gui::Application::Instance()) {
        // The moment the event loop has started.
        if (application->metaObject()->indexOfSignal("ApplicationStarted()") >= 0)
            connect(application, SIGNAL(ApplicationStarted()), this, SLOT(OnApplicationStarted()));
        else
            connect(application, &Tolbek::Gui::Application::AutoUpdateCheckRequested, this,
                    &VLMainWindow::OnApplicationStarted);
    }
    connect(m_ui->selectAreaPushButton, &QPushButton::clicked, this, &VLMainWindow::OnSelectAreaPushButtonClicked);
    // activated is emitted for choices made by the user only, so filling the boxes from code does
    // not run the handlers. The audio device box below is connected the same way.
    connect(m_ui->presetComboBox, QOverload<int>::of(&QComboBox::activated), this,
            &VLMainWindow::OnCapturePresetChanged);
    connect(m_ui->startRecordingPushButton, &QPushButton::clicked, this,
            &VLMainWindow::OnStartRecordingPushButtonClicked);
    connect(m_ui->deleteVideoPushButton, &QPushButton::clicked, this, &VLMainWindow::OnDeleteVideoPushButtonClicked);
    connect(m_ui->pauseCapturingPushButton, &QPushButton::clicked, this, &VLMainWindow::OnPausePushButtonClicked);
    connect(m_ui->stopCapturingPushButton, &QPushButton::clicked, this, &VLMainWindow::OnStopPushButtonClicked);
    // Emitted on any thread: queued to this window's thread when it comes from another.
    connect(this, &VLMainWindow::StopCaptureSignal, this, &VLMainWindow::OnStopCaptureRequested);
    connect(m_ui->audioCheckBox, &QCheckBox::stateChanged, this, &VLMainWindow::OnAudioCheckBoxChanged);
    connect(m_ui->audioDevicesComboBox, QOverload<int>::of(&QComboBox::activated), this,
            &VLMainWindow::OnAudioDeviceChanged);
    connect(m_ui->volumeSlider, &QSlider::valueChanged, this, &VLMainWindow::OnVolumeSliderValueChanged);
    connect(m_ui->capturingVolumeSlider, &QSlider::valueChanged, this,
            &VLMainWindow::OnCapturingVolumeSliderValueChanged);
    if (m_publisher)
        m_publisher->RegisterNotificationSubscriber(this);

    // Done after the connection above, so a change of state runs OnAudioCheckBoxChanged. Without a
    // valid device the stored choice is not even read and the box stays clear.
    m_ui->audioCheckBox->setChecked(HasValidAudioDevices() && LoadEnabledAudioDevice());

    FillPresetComboBox();
    FillAudioDevicesComboBox();
    m_deviceChanges.reset(new Tolbek::Aurwick::AudioDeviceChanges(this, [this] { OnAudioDevicesChanged(); }));
    // Fonts come before the fitting, since the widths are measured from the texts as they will be
    // drawn.
    ModifyUIFonts();
    FitFormToTexts();
}

// Works from the inside out: texts, group boxes, panels and then the window, because each step
// measures what the one before has set. Has to run again whenever texts or fonts change.
void VLMainWindow::FitFormToTexts()
{
    // The form's fixed widths were made for shorter English texts and another font.
    Tolbek::Gui::FitFixedWidthsToTexts(this);
    // Pause becomes Resume and back: the button keeps one width for both.
    Tolbek::Gui::FitFixedWidthToTexts(m_ui->pauseCapturingPushButton, {tr("Pause"), tr("Resume")});
    for (QWidget* box : {static_cast<QWidget*>(m_ui->captureAreaGroupBox), static_cast<QWidget*>(m_ui->recordingSourceGroupBox),
                         static_cast<QWidget*>(m_ui->durationGroupBox), static_cast<QWidget*>(m_ui->audioVolumeGroupBox)})
        Tolbek::Gui::FitFixedWidthToLayout(box);
    Tolbek::Gui::FitFixedWidthToLayout(m_ui->defaultMainWidget);
    Tolbek::Gui::FitFixedWidthToLayout(m_ui->capturingMainWidget);
    // One width for both panels, as the form has it: the window keeps its size from one mode to the next.
    int const width = std::max(m_ui->defaultMainWidget->width(), m_ui->capturingMainWidget->width());
    // Panels of 300 and 340 pixels both become 340.
    m_ui->defaultMainWidget->setFixedWidth(width);
    m_ui->capturingMainWidget->setFixedWidth(width);
    FixSizeToPanel(m_mode == MAIN_WINDOW_MODE_IDLE ? m_ui->defaultMainWidget : m_ui->capturingMainWidget);
    // Placed again with the new size, beside the area as before.
    if (m_mode == MAIN_WINDOW_MODE_IDLE && !m_placedArea.isNull())
        PlaceBesideArea(m_placedArea);
}

// Unsubscribes first, so that no notification reaches a window that is being taken apart. Area
// windows or a menu controller that were never created, or are already gone, are null here, and
// deleting null does nothing.
VLMainWindow::~VLMainWindow()
{
    if (m_publisher)
        m_publisher->UnregisterNotificationSubscriber(this);
    // The area windows and the menu controller serve this window only.
    delete m_selectAreaWindow.data();
    delete m_modifyAreaWindow.data();
    delete m_menuBar.data();
    // Frees only the structure of pointers; the widgets themselves are children of the window and
    // go with the base class.
    delete m_ui;
}

MainMenuBar* VLMainWindow::GetMenuBar() const
{
    return m_menuBar;
}

void VLMainWindow::SetDurationClock(std::function<SteadyTime()> clock)
{
    m_durationTimer.SetClock(std::move(clock));
}

// Without a menu bar this does nothing, so the modes can be switched even when its creation
// failed.
void VLMainWindow::SetMenuItem(int menu, int position, bool enabled)
{
    if (m_menuBar)
        m_menuBar->SetEnabled(static_cast<IMenuBarController::MainItem>(menu), position, enabled);
}

void VLMainWindow::FixSizeToPanel(QWidget* panel)
{
    // The bar is part of the window here.
    int const bar = menuBar() && !menuBar()->isNativeMenuBar() ? menuBar()->sizeHint().height() : 0;
    // Read before the size changes, because only a window that grows may have to move.
    int const oldWidth = width();
    setFixedSize(panel->width(), panel->height() + bar);
    // The recording panel is wider than the set-up panel: a window placed against the screens' right
    // edge keeps its right edge there instead of reaching past it.
    QRect const screens = Tolbek::Gui::Screens().UnionRect();
    // With screens ending at 1919, a frameless window at x 1600 that grows from 300 to 400 pixels
    // ends at 1999, which is 80 too far, so it moves to 1520. The lower limit keeps the left edge
    // on the screens when the window is wider than they are.
    if (width() > oldWidth && !screens.isEmpty() && frameGeometry().right() > screens.right())
        move(std::max(screens.left(), x() - (frameGeometry().right() - screens.right())), y());
}

// Runs again after a change of language, so that the tool tip follows it. The pause picture is set
// only when there is none, which keeps the resume picture of a paused recording.
void VLMainWindow::DecorateForm()
{
    // The pictures the form leaves to the window: without them the start button would be blank.
    m_ui->startRecordingPushButton->setIcon(QIcon(ICON_START));
    m_ui->startRecordingPushButton->setIconSize(QSize(44, 44));
    m_ui->startRecordingPushButton->setToolTip(tr("Start Recording"));
    m_ui->stopCapturingPushButton->setIcon(QIcon(ICON_STOP));
    m_ui->stopCapturingPushButton->setIconSize(BUTTON_ICON_SIZE);
    m_ui->pauseCapturingPushButton->setIconSize(BUTTON_ICON_SIZE);
    // The pause button's picture changes with its text (SetPauseButton); one is there from the start, so
    // that the button's width counts with it.
    if (m_ui->pauseCapturingPushButton->icon().isNull())
        m_ui->pauseCapturingPushButton->setIcon(QIcon(ICON_PAUSE));
    QPixmap const volume =
        QPixmap(ICON_VOLUME).scaled(m_ui->labelVolumeIcon_2->maximumSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_ui->labelVolumeIcon_1->setPixmap(volume);
    m_ui->labelVolumeIcon_2->setPixmap(volume);
    // An icon made from a file that cannot be read is not null but offers no sizes, so both are
    // tested.
    if (windowIcon().isNull() || windowIcon().availableSizes().isEmpty())
        setWindowIcon(QIcon(ICON_APPLICATION));
}

// The property values are fixed words for the style sheet and must stay untranslated; only the
// button's text goes through tr().
void VLMainWindow::SetPauseButton(bool paused)
{
    m_ui->pauseCapturingPushButton->setProperty("SubStyle", paused ? "Resume" : "Pause");
    Repolish(m_ui->pauseCapturingPushButton);
    m_ui->pauseCapturingPushButton->setText(paused ? tr("Resume") : tr("Pause"));
    m_ui->pauseCapturingPushButton->setIcon(QIcon(paused ? ICON_RESUME : ICON_PAUSE));
}

void VLMainWindow::SetTrayText(QString const& text)
{
    if (m_controller)
        m_controller->GetCaptureTrayMenu().SetText(std::string(text.toUtf8().constData()));
}

// A recording passes from idle through countdown to capturing and back to idle, and each case
// builds on the one before. Only the countdown clears the total time and resets the pause button,
// and it leaves the Stop item disabled as idle set it; capturing entered directly would go on from
// the old total.
void VLMainWindow::SetMainWindowMode(MainWindowMode mode)
{
    m_mode = mode;
    switch (mode) {
    case MAIN_WINDOW_MODE_IDLE:
        if (m_audioDevicesStale)
            RefreshAudioDevices();
        m_ui->capturingMainWidget->hide();
        m_ui->defaultMainWidget->show();
        FixSizeToPanel(m_ui->defaultMainWidget);
        SetMenuItem(IMenuBarController::MACOS_MENU, HIDE_ITEM, true);
        SetMenuItem(IMenuBarController::FILE_MENU, START_RECORDING_ITEM, true);
        SetMenuItem(IMenuBarController::FILE_MENU, STOP_RECORDING_ITEM, false);
        SetMenuItem(IMenuBarController::EFFECTS_MENU, USE_CLICK_SOUND_ITEM, true);
        SetMenuItem(IMenuBarController::EFFECTS_MENU, SHOW_CURSOR_ITEM, true);
        break;
    case MAIN_WINDOW_MODE_COUNTDOWN:
        // A selection or a frame drag still running ends as Escape ends it; the frame stays hidden
        // until the window is idle again.
        if (m_selecting && m_selectAreaWindow)
            m_selectAreaWindow->EndGesture();
        if (m_modifyAreaWindow) {
            if (m_modifyAreaWindow->isVisible())
                m_modifyAreaWindow->EndGesture();
            m_modifyAreaWindow->hide();
        }
        setWindowOpacity(1.0);
        // There was no room beside the area, so the window would appear in its own recording. The
        // flag tells showEvent to leave out showNormal(), which would undo the minimizing.
        if (m_windowInsideArea) {
            m_minimizing = true;
            showMinimized();
            m_minimizing = false;
        }
        m_duration = SteadyTime::Duration();
        m_ui->defaultMainWidget->hide();
        m_ui->capturingMainWidget->show();
        FixSizeToPanel(m_ui->capturingMainWidget);
        m_ui->pauseCapturingPushButton->setEnabled(false);
        m_ui->stopCapturingPushButton->setEnabled(false);
        m_ui->deleteVideoPushButton->setEnabled(false);
        m_ui->capturingVolumeSlider->setEnabled(false);
        SetPauseButton(false);
        m_ui->durationValue->setText(QStringLiteral("00:00:00"));
        SetTrayText(QStringLiteral("00:00:00"));
        SetMenuItem(IMenuBarController::MACOS_MENU, HIDE_ITEM, false);
        SetMenuItem(IMenuBarController::FILE_MENU, START_RECORDING_ITEM, false);
        SetMenuItem(IMenuBarController::EFFECTS_MENU, SHOW_CURSOR_ITEM, false);
        break;
    case MAIN_WINDOW_MODE_CAPTURING:
        m_ui->defaultMainWidget->hide();
        m_ui->capturingMainWidget->show();
        FixSizeToPanel(m_ui->capturingMainWidget);
        // Drops the time since the last reading, so the countdown is not counted.
        m_durationTimer.restart();
        // Ticks are handled only after the pause below; the first one then adds that whole second,
        // because the clock was restarted before it.
        m_durationTimers.insert(startTimer(DURATION_TICK_MS));
        // The controls become usable a moment after the capture has started.
        usleep(CONTROLS_PAUSE_US);
        m_ui->pauseCapturingPushButton->setEnabled(true);
        m_ui->stopCapturingPushButton->setEnabled(true);
        m_ui->deleteVideoPushButton->setEnabled(true);
        m_ui->capturingVolumeSlider->setEnabled(true);
        SetMenuItem(IMenuBarController::FILE_MENU, START_RECORDING_ITEM, false);
        SetMenuItem(IMenuBarController::FILE_MENU, STOP_RECORDING_ITEM, true);
        break;
    }
}

// The timer is not stopped here: its next tick finds the controller paused, adds the last interval
// and ends the timer.
void VLMainWindow::OnPause()
{
    SetPauseButton(true);
}

// The restart throws away the interval since the last tick, which keeps the paused time out of
// m_duration.
void VLMainWindow::OnResume()
{
    SetPauseButton(false);
    m_durationTimer.restart();
    // After a pause shorter than one tick the earlier timer may still be running, which is why a
    // set of ids is kept. Two timers count nothing twice, as each tick adds only the time since
    // the previous reading.
    m_durationTimers.insert(startTimer(DURATION_TICK_MS));
}

void VLMainWindow::UpdateShortcuts()
{
    if (!m_controller || !m_menuBar)
        return;
    boost::shared_ptr<Tolbek::Vistrel::IUserSettingsController> user = m_controller->GetUserSettingsController();
    if (user && user->GetGeneralSettingsController())
        m_menuBar->UpdateShortcuts(*user->GetGeneralSettingsController());
}

void VLMainWindow::PerformStopCapture()
{
    // May run on a capture thread: the state is read on the GUI thread when the stop arrives there.
    emit StopCaptureSignal();
}

// The total as of the last tick, so up to about half a second behind during a recording. It stands
// after the end until the next countdown clears it.
long long VLMainWindow::GetDurationMilliseconds() const
{
    return m_duration.Milliseconds();
}

// Ticks of other timers go to the base class. The interval is added before the state is checked,
// so the last part before a pause or stop still counts.
void VLMainWindow::timerEvent(QTimerEvent* event)
{
    if (!m_durationTimers.contains(event->timerId())) {
        QMainWindow::timerEvent(event);
        return;
    }
    m_duration += m_durationTimer.restart();
    QString const text = Tolbek::Vistrel::CommonUtils::msecsToString(static_cast<int>(m_duration.Milliseconds()), false);
    m_ui->durationValue->setText(text);
    SetTrayText(text);
    // The mode is tested as well, so the timer ends when the window has left the capturing mode,
    // whatever the controller reports.
    bool const running = m_controller && m_controller->IsCapturing() && !m_controller->IsPaused() &&
                         m_mode == MAIN_WINDOW_MODE_CAPTURING;
    if (!running) {
        killTimer(event->timerId());
        // Qt may give a freed timer id to another timer, so it must not stay in the set.
        m_durationTimers.remove(event->timerId());
    }
}

void VLMainWindow::OnStartRecordingPushButtonClicked()
{
    // Passed on explicitly because the sliders report changes only, and this one may never have
    // been moved. The controller's value is twice the slider's: 40 is sent as 80.
    m_controller->SetCaptureVolume(m_ui->volumeSlider->value() * 2);
    m_controller->StartCapture(IVistrelAppController::BAR);
}

void VLMainWindow::OnStopPushButtonClicked()
{
    m_controller->StopCapture(false, IVistrelAppController::BAR);
}

// A queued request can arrive after the recording has ended, for instance by the stop button; the
// check then drops it.
void VLMainWindow::OnStopCaptureRequested()
{
    if (m_controller && m_controller->IsCapturing())
        OnStopPushButtonClicked();
}

// Differs from the stop button only in the first argument, which is true here.
void VLMainWindow::OnDeleteVideoPushButtonClicked()
{
    m_controller->StopCapture(true, IVistrelAppController::BAR);
}

// Only asks the controller; the button's text and picture change in OnPause and OnResume.
void VLMainWindow::OnPausePushButtonClicked()
{
    if (!m_controller->IsCapturing())
        return;
    if (m_controller->IsPaused())
        m_controller->ResumeCapture(IVistrelAppController::BAR);
    else
        m_controller->PauseCapture(IVistrelAppController::BAR);
}

// Reaches the controller through the second slider, whose own signal runs
// OnCapturingVolumeSliderValueChanged. The link goes one way: a change made while recording leaves
// the set-up slider where it was.
void VLMainWindow::OnVolumeSliderValueChanged(int value)
{
    m_ui->capturingVolumeSlider->setValue(value);
}

void VLMainWindow::OnCapturingVolumeSliderValueChanged(int value)
{
    m_controller->SetCaptureVolume(value * 2);
}

bool VLMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Only dialogs that are windows of their own count; one embedded in another widget cannot lie
    // under the frame.
    if (watched != this && (event->type() == QEvent::Show || event->type() == QEvent::Hide) &&
        qobject_cast<QDialog*>(watched) && static_cast<QWidget*>(watched)->isWindow()) {
        // After the dialog's own handling, when it counts as shown or hidden.
        QTimer::singleShot(0, this, &VLMainWindow::KeepAreaFrameOutOfDialogsWay);
        return QMainWindow::eventFilter(watched, event);
    }
    if (watched == this) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::NonClientAreaMouseButtonPress:
            // An open list is a window of its own and would stay behind when the main window moves
            // or changes size.
            m_ui->audioDevicesComboBox->hidePopup();
            m_ui->presetComboBox->hidePopup();
            break;
        case QEvent::WindowActivate:
            if (m_modifyAreaWindow && !m_frameHiddenForDialog)
                m_modifyAreaWindow->raise();
            break;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Looks at the windows themselves instead of counting show and hide events, so several open
// dialogs, closed in whatever order, need no bookkeeping.
bool VLMainWindow::ADialogIsOpen()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && qobject_cast<QDialog*>(window))
            return true;
    }
    return false;
}

void VLMainWindow::KeepAreaFrameOutOfDialogsWay()
{
    if (!m_modifyAreaWindow)
        return;
    // The frame stands above every ordinary window, the dialogs' title bars and texts included: it
    // hides while one of them is open, and comes back where it would be shown anyway.
    if (ADialogIsOpen()) {
        // The flag is set only when the frame was hidden here. A frame hidden for another reason
        // is therefore not brought back when the dialog closes.
        if (m_modifyAreaWindow->isVisible()) {
            m_modifyAreaWindow->hide();
            m_frameHiddenForDialog = true;
        }
        return;
    }
    if (!m_frameHiddenForDialog)
        return;
    // Cleared even when the frame is not shown again, for example because a countdown has begun
    // meanwhile; the return then belongs to the other code that shows it.
    m_frameHiddenForDialog = false;
    if (m_mode == MAIN_WINDOW_MODE_IDLE && !m_selecting && isVisible() && !isMinimized())
        m_modifyAreaWindow->show();
}

void VLMainWindow::closeEvent(QCloseEvent* event)
{
    // The user closing the window (title bar, Close Window) while a recording is prepared or runs
    // would discard it: Stop and Cancel are on the window for that. A close asked by the program goes on.
    bool const byUser = event->spontaneous() || property(MainMenuBar::kUserCloseProperty).toBool();
    if (m_mode != MAIN_WINDOW_MODE_IDLE && byUser) {
        event->ignore();
        return;
    }
    if (m_controller)
        m_controller->Quit();
    QMainWindow::closeEvent(event);
}

void VLMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_minimizing)
        showNormal();
    if (m_mode == MAIN_WINDOW_MODE_IDLE) {
        if (m_modifyAreaWindow && !ADialogIsOpen())
            m_modifyAreaWindow->show();
        // Comes after the frame is shown, so that the main window and not the frame ends up
        // active.
        activateWindow();
    }
}

// Counterpart of showEvent. Outside the idle mode there is nothing to do, as the countdown has
// already hidden the frame.
void VLMainWindow::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    if (m_mode == MAIN_WINDOW_MODE_IDLE && m_modifyAreaWindow)
        m_modifyAreaWindow->hide();
}

void VLMainWindow::changeEvent(QEvent* event)
{
    if (event->type() != QEvent::LanguageChange) {
        QMainWindow::changeEvent(event);
        return;
    }
    ModifyUIFonts();
    m_ui->retranslateUi(this);
    DecorateForm();
    // retranslateUi() puts the form's own text back on the button, so a paused recording needs its
    // Resume text again.
    if (m_controller && m_controller->IsPaused())
        m_ui->pauseCapturingPushButton->setText(tr("Resume"));
    UpdateWindowTitle();
    FillPresetComboBox();
    FillAudioDevicesComboBox();
    FitFormToTexts();
}

// Closing the window calls Quit() in closeEvent and can lead here as well, so the controller has
// to bear being asked more than once.
void VLMainWindow::OnAboutToQuit()
{
    if (m_controller)
        m_controller->Quit();
}

void VLMainWindow::OnApplicationStarted()
{
    if (!m_controller)
        return;
    Tolbek::Gui::Application* application = Tolbek::Gui::Application::Instance();
    // Goes out even when details are lacking: an unknown locale is sent as an empty string, and
    // without the application object the first-launch value is false.
    m_controller->GetStatisticsHandler().TrackApplicationStarted(std::string(CurrentLocale(m_controller).toUtf8().constData()),
                                                                 application && application->IsFirstLauch());
}

void VLMainWindow::UpdateWindowTitle()
{
    Tolbek::Gui::Application* application = Tolbek::Gui::Application::Instance();
    if (application && application->GetCustomizationManager()) {
        QPixmap const icon = application->GetCustomizationManager()->GetApplicationIcon();
        if (!icon.isNull())
            setWindowIcon(QIcon(icon));
    }
    // The form's title stands unless the program named itself for display.
    QString const title = QGuiApplication::applicationDisplayName();
    // Qt returns the plain application name when no display name was set, so a title equal to that
    // name counts as not set. After a change of language this replaces the form's title again.
    if (!title.isEmpty() && title != QCoreApplication::applicationName() && title != windowTitle())
        setWindowTitle(title);
}

// Sets the locale as a property so that style sheet rules can pick fonts by language. The widgets
// have to be polished again for it to take effect.
void VLMainWindow::ModifyUIFonts()
{
    QString const locale = CurrentLocale(m_controller);
    for (QWidget* widget : {static_cast<QWidget*>(m_ui->selectAreaPushButton),
                            static_cast<QWidget*>(m_ui->stopCapturingPushButton),
                            static_cast<QWidget*>(m_ui->deleteVideoPushButton),
                            static_cast<QWidget*>(m_ui->pauseCapturingPushButton),
                            static_cast<QWidget*>(m_ui->audioCheckBox)}) {
        widget->setProperty("Locale", locale);
        Repolish(widget);
    }
}

void VLMainWindow::SetWindowChrome(double opacity)
{
    Qt::WindowFlags const wanted = (windowFlags() & ~Qt::WindowMaximizeButtonHint) | Qt::WindowSystemMenuHint;
    if (wanted != windowFlags()) {
        // New flags hide a shown window.
        bool const visible = isVisible();
        setWindowFlags(wanted);
        if (visible)
            show();
    }
    setWindowOpacity(opacity);
    // winId() is read afresh here, because Qt may have made a new native window for the changed
    // flags.
    Tolbek::Gui::disableWidgetZoomButton(winId());
}

QMargins VLMainWindow::RealFrameExtents() const
{
    QMargins extents;
    // Uses internalWinId() and the attribute test because winId() would create the native window
    // merely to measure it.
    if (testAttribute(Qt::WA_WState_Created) && Tolbek::Gui::frameExtents(internalWinId(), extents))
        return extents;
    // Qt's own view of the frame once the window is mapped.
    QRect const frame = frameGeometry();
    QRect const inner = geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                    frame.bottom() - inner.bottom());
}

// All-zero extents mean that no frame is known yet; the estimate is then a title bar of 21 pixels
// without borders.
QMargins VLMainWindow::FrameExtents() const
{
    QMargins const real = RealFrameExtents();
    return real.isNull() ? QMargins(0, m_titleBarHeight, 0, 0) : real;
}

void VLMainWindow::PlaceBesideArea(QRect const& area)
{
    QPoint const frame = CalculateWindowPosition(area);
    m_placedArea = area;
    // Keeps the extents this placement was counted with, so that nativeEvent can tell whether the
    // real frame differs from them.
    m_placedFrame = FrameExtents();
    // The client's own position: a window manager then puts its frame around it, where the frame's
    // top-left corner is the calculated point. Without a window manager nothing surrounds it.
    QMargins const real = RealFrameExtents();
    // setGeometry() places the client area, while the calculated point is the frame's corner: for
    // a point of (100, 200) and a real frame of 1 at the left and 28 at the top, the client goes
    // to (101, 228).
    setGeometry(QRect(frame + QPoint(real.left(), real.top()), size()));
}

bool VLMainWindow::nativeEvent(QByteArray const& eventType, void* message, long* result)
{
    // The window manager tells its frame only once it manages the window, after the first placement
    // counted with an estimate: place the window again with the real frame.
    if (Tolbek::Gui::isFrameExtentsChange(eventType, message) && !m_placedArea.isNull() &&
        m_mode == MAIN_WINDOW_MODE_IDLE && FrameExtents() != m_placedFrame) {
        // Placed later, outside the handling of the native event, and only if no other area has
        // been set meanwhile. The new placement stores the current extents, so the same frame does
        // not cause another one.
        QRect const area = m_placedArea;
        QTimer::singleShot(0, this, [this, area] {
            if (m_placedArea == area)
                PlaceBesideArea(area);
        });
    }
    return QMainWindow::nativeEvent(eventType, message, result);
}

// Area coordinates count from the top-left corner of all screens together. With a second screen
// 1920 wide to the left, that corner is at -1920, so an area at (100, 50) lies at (-1820, 50)
// globally. GlobalToArea is the reverse.
QRect VLMainWindow::AreaToGlobal(QRect const& area) const
{
    if (m_modifyAreaWindow)
        return m_modifyAreaWindow->RectToGlobal(area);
    return area.normalized().translated(Tolbek::Gui::Screens().UnionRect().topLeft());
}

QRect VLMainWindow::GlobalToArea(QRect const& area) const
{
    if (m_modifyAreaWindow)
        return m_modifyAreaWindow->RectToLocal(area);
    return area.normalized().translated(-Tolbek::Gui::Screens().UnionRect().topLeft());
}

// Returns the top-left corner for the whole frame, trying below, right, left and above the area,
// then inside it. It also sets m_windowInsideArea, which the countdown reads, so a call has an
// effect beyond its result.
QPoint VLMainWindow::CalculateWindowPosition(QRect const& area)
{
    QRect const global = AreaToGlobal(area);
    int const L = global.left();
    int const T = global.top();
    int const R = global.right();
    int const B = global.bottom();
    // The whole frame counts: the window's own size with the title bar and borders around it.
    QMargins const frame = FrameExtents();
    int const W = width() + frame.left() + frame.right();
    int const H = height() + frame.top() + frame.bottom();
    int const TB = frame.top();
    // The edges of all screens together (a null rectangle, edges 0 and -1, without screens).
    QRect const screens = Tolbek::Gui::Screens().UnionRect();
    int const left = screens.left();
    int const top = screens.top();
    int const right = screens.right();
    int const bottom = screens.bottom();

    m_windowInsideArea = false;
    // QRect's right and bottom are the last pixels inside, hence the ones added. On a 1920 by 1080
    // screen, an area of 800 by 600 at (100, 100) has R 899 and B 699; a 400 by 300 frame needs
    // 1007 of 1080 rows and goes to (500, 707), right edges aligned. The std::max stops a narrow
    // area at the left edge from pushing the window off the screens.
    if (B + 8 + H <= bottom + 1)
        return QPoint(std::max(R + 1 - W, left), B + 8);
    // Beside the area the bottom edges are aligned instead. If the area above reached down to row
    // 1079, the frame would go to (907, 780), again with 7 free pixels between them.
    if (W + R + 8 <= right + 1)
        return QPoint(R + 8, B + 1 - H);
    if (L - W - 7 >= left)
        return QPoint(L - W - 7, B + 1 - H);
    // Asks for a further title bar's height above the frame: with H 300, a top of 21 and screens
    // starting at 0, the area must begin at row 329 or lower.
    if ((T - 7 - H) - TB >= top + 1)
        return QPoint(R + 1 - W, T - 7 - H);
    // No side has room, as with an area covering the whole screen. The frame then sits 7 pixels
    // inside the area's bottom-right corner: (1513, 773) for 400 by 300 on a 1920 by 1080 screen.
    m_windowInsideArea = true;
    return QPoint(R + 1 - W - 7, B + 1 - H - 7);
}
