/*
 * Drives a frameless overlay whose timer lowers a number once a second, then resets the count and
 * passes control to the handler, or closes the window if there is none. UpdateText stores the hot
 * keys so that the hints can be rebuilt after a language change. Showing the window and rewriting
 * the hints both end in UpdateMask, which fits the visible shape to the frame when the desktop is
 * not composited.
 */
#include "UI/Countdown/countdownwindow.h"

#include <QEvent>
#include <QKeySequence>
#include <QLayout>
#include <QShowEvent>
#include <QX11Info>

#include "ApplicationController/ICountdownNotificationHandler.h"
#include "Settings/IGeneralSettingsController.h"
#include "sdk/gui/Screens.h"
#include "sdk/gui/WindowHelpers.h"

#include "ui_countdownwindow.h"

namespace {

int const TICK_MS = 1000;

// The look of the count; the application's style sheet may restyle it.
char const* const DEFAULT_LOOK =
    "QFrame#infoFrame { background-color: rgba(24, 24, 24, 210); border: 1px solid rgba(255, 255, 255, 70);"
    " border-radius: 14px; padding: 12px 8px; }"
    "QFrame#infoFrame QLabel { color: rgb(200, 200, 200); background: transparent; border: none; padding: 0; }"
    "QFrame#infoFrame QLabel#timeoutLabel { color: white; padding: 4px 0; }";

// The result goes into rich text, so it is escaped: a key shown as Ctrl+< would otherwise be read
// as the start of a tag.
QString NativeKeyText(QString const& portable)
{
    return QKeySequence(portable, QKeySequence::PortableText).toString(QKeySequence::NativeText).toHtmlEscaped();
}

// Platforms other than X11 count as composited; the short circuit also keeps the X11 query from
// running there.
bool IsCompositingManagerRunning()
{
    return !QX11Info::isPlatformX11() || QX11Info::isCompositingManagerRunning();
}

} // namespace

CountdownWindow::CountdownWindow(int count, ICountdownNotificationHandler* handler, QWidget* parent)
    : QWidget(parent),
      m_ui(new Ui_CountdownWindow),
      m_handler(handler),
      m_startCount(count),
      m_count(count),
      m_hasHotkeys(false)
{
    m_ui->setupUi(this);
    setStyleSheet(QString::fromLatin1(DEFAULT_LOOK));
    setGeometry(Tolbek::Gui::Screens().ScreenGeometry(-1));
    // Set before the window is first shown, because setWindowFlags hides a visible widget.
    setWindowFlags(Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    m_ui->timeoutLabel->setText(QString::number(count));
    connect(&m_timer, &QTimer::timeout, this, &CountdownWindow::onCountdownTimeout);
}

CountdownWindow::~CountdownWindow()
{
    delete m_ui;
}

void CountdownWindow::StartCountdown()
{
    m_timer.start(TICK_MS);
}

void CountdownWindow::UpdateText(IGeneralSettingsController const& settings)
{
    m_pauseResumeHotkey = settings.GetGlobalHotkeyPauseResumeCapture();
    m_startStopHotkey = settings.GetGlobalHotkeyStartStopCapture();
    m_hasHotkeys = true;
    ApplyHotkeyTexts();
}

void CountdownWindow::ApplyHotkeyTexts()
{
    m_ui->labelPauseRecord->setText(
        tr("Press <font color=white>%1</font> to PAUSE recording").arg(NativeKeyText(m_pauseResumeHotkey)));
    m_ui->labelStopRecord->setText(
        tr("Press <font color=white>%1</font> to FINISH recording").arg(NativeKeyText(m_startStopHotkey)));
    // New texts can change the size of the frame, so a mask cut for the old one would no longer
    // fit.
    UpdateMask();
}

void CountdownWindow::onCountdownTimeout()
{
    // With a start count of 3 the ticks show 2 and then 1; the third tick reaches 0, which is
    // never displayed, and ends the count.
    --m_count;
    if (m_count >= 1) {
        m_ui->timeoutLabel->setText(QString::number(m_count));
        return;
    }
    // Stopping and resetting come before the handler call, so the window is ready for another
    // StartCountdown and needs no member access afterwards.
    m_timer.stop();
    m_count = m_startCount;
    m_ui->timeoutLabel->setText(QString::number(m_startCount));
    if (m_handler) {
        // The handler may delete this window: nothing may touch it afterwards.
        m_handler->ProcessCountdownNotification();
        return;
    }
    close();
}

void CountdownWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // This puts back the form's own texts, so the hints with the hot keys have to be written
        // again after it.
        m_ui->retranslateUi(this);
        if (m_hasHotkeys)
            ApplyHotkeyTexts();
    }
}

void CountdownWindow::showEvent(QShowEvent*)
{
    Tolbek::Gui::setHasShadow(winId(), false);
    // Nothing is to be clicked here: the mouse goes on to the desktop.
    Tolbek::Gui::setIgnoresMouseEvents(winId(), true);
    UpdateMask();
}

void CountdownWindow::UpdateMask()
{
    // Without a compositing manager the translucent parts would cover the screen in black: only the
    // frame with the count shows then.
    if (!internalWinId())
        return;
    if (IsCompositingManagerRunning()) {
        // A mask may remain from a time without a compositing manager and would keep clipping the
        // window.
        if (!mask().isEmpty())
            clearMask();
        return;
    }
    // Applies any pending layout now; otherwise the frame geometry read below could still be the
    // old one.
    if (layout())
        layout()->activate();
    setMask(m_ui->infoFrame->geometry());
}
