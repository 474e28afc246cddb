#include "UI/SelectAreaWidget/selectareawindow.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <glog/logging.h>

#include <cstdlib>

#include "Core/Base/DeviceTypeId.h"
#include "Core/Interfaces/Keys.h"
#include "Platforms/MacOS/Utils/CaptureWindowRectProvider.h"
#include "Settings/CaptureSourceProvidersController.h"
#include "UI/SelectAreaWidget/chosenscreenprovider.h"
#include "Utils/CommonUtils.h"
#include "sdk/gui/WindowHelpers.h"

namespace Vistrel = Tolbek::Vistrel;
using Tolbek::Core::Property;

const QColor SelectAreaWindow::BACKGROUND_COLOR(0, 0, 0, 95);

namespace {

// How old the list of windows may grow before the next lookup asks the window system again.
int const WINDOW_LIST_REFRESH_MS = 250;
// How often and how long the window tries to take the keyboard and the mouse after it shows (the
// grabs succeed only once the window is mapped, and not while another client holds them).
int const GRAB_RETRY_MS = 20;
int const GRAB_GIVE_UP_MS = 3000;
// A press whose mouse stays this close to the press point is still a click (a hand is never quite
// still).
int const CLICK_SLOP = 2;

} // namespace

SelectAreaWindow::SelectAreaWindow(boost::shared_ptr<Vistrel::CaptureSourceProvidersController> providers,
                                   boost::shared_ptr<Vistrel::ICaptureSourceSettingsProvider> settings,
                                   boost::shared_ptr<Vistrel::ISelectedAreaNotificationPublisher> publisher,
                                   QWidget* parent)
    : AreaWindow(publisher, true, parent),
      m_publisher(publisher),
      m_settingsProvider(settings),
      m_providersController(providers),
      m_pressPoint(0, 0),
      m_leftPressed(false),
      m_leftMovedAway(false),
      m_drawing(false)
{
    setCursor(Qt::CrossCursor);
    m_grabTimer.setInterval(GRAB_RETRY_MS);
    connect(&m_grabTimer, &QTimer::timeout, this, &SelectAreaWindow::TryGrabInput);
    if (m_publisher)
        m_publisher->RegisterNotificationSubscriber(this);
}

SelectAreaWindow::~SelectAreaWindow()
{
    if (m_publisher)
        m_publisher->UnregisterNotificationSubscriber(this);
}

void SelectAreaWindow::RefreshWindowList()
{
    m_windows.clear();
    if (m_providersController) {
        Property const list = m_providersController->GetAvaliableDevicesByType(Vistrel::WINDOW);
        for (Property const& window : list) {
            if (!window.ChildExists(Vistrel::Keys::DEVICE_ID))
                continue;
            long long const id = window[Vistrel::Keys::DEVICE_ID].GetInt64();
            m_windows.push_back(ListedWindow{window, Vistrel::CaptureWindowRectProvider(id).GetCaptureQRect()});
        }
    }
    m_windowsAge.start();
}

void SelectAreaWindow::highlightWindow(QPoint const& globalPosition)
{
    if (!m_windowsAge.isValid() || m_windowsAge.elapsed() >= WINDOW_LIST_REFRESH_MS)
        RefreshWindowList();
    for (ListedWindow const& window : m_windows) {
        if (!window.rect.contains(globalPosition))
            continue;
        SetVideoProvider(window.provider);
        // The follow timer keeps the area on the window; take its rectangle now, so that a click
        // right after the snap already gets it.
        QRect const local = RectToLocal(window.rect);
        if (local.isValid())
            SetSelectedArea(local, Caption());
        return;
    }
}

void SelectAreaWindow::EndGesture()
{
    if (isVisible())
        CancelSelection();
}

void SelectAreaWindow::CancelSelection()
{
    m_leftPressed = false;
    m_drawing = false;
    if (m_publisher)
        m_publisher->NotifyAreaDidSelected(this, Property(std::string()));
}

void SelectAreaWindow::OnSelectedAreaChanged(QRect) {}

void SelectAreaWindow::OnStartSelectedAreaChange(QPoint) {}

void SelectAreaWindow::OnStopSelectedAreaChange(QRect) {}

void SelectAreaWindow::OnAreaDidSelected(Property const&) {}

void SelectAreaWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_leftMovedAway = false;
    m_drawing = false;
    m_leftPressed = true;
    m_pressPoint = event->pos();
    if (m_publisher)
        m_publisher->NotifyStartSelectedAreaChange(this, m_pressPoint);
}

void SelectAreaWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() == Qt::LeftButton) {
        if (m_leftPressed && !m_drawing) {
            // Until the mouse has gone the minimum side away from the press point the press is no
            // drag yet, and the area stays as it was.
            QPoint const travel = event->pos() - m_pressPoint;
            if (std::abs(travel.x()) > CLICK_SLOP || std::abs(travel.y()) > CLICK_SLOP)
                m_leftMovedAway = true;
            if (std::abs(travel.x()) >= m_minimumSide || std::abs(travel.y()) >= m_minimumSide) {
                m_drawing = true;
                m_cornerPoint1 = m_pressPoint;
            }
        }
        if (m_drawing) {
            QPoint candidate = event->pos();
            int const dx = m_cornerPoint1.x() - candidate.x();
            if (std::abs(dx) < m_minimumSide)
                candidate.setX(dx < 0 ? m_cornerPoint1.x() + m_minimumSide : m_cornerPoint1.x() - m_minimumSide);
            int const dy = m_cornerPoint1.y() - candidate.y();
            if (std::abs(dy) < m_minimumSide)
                candidate.setY(dy < 0 ? m_cornerPoint1.y() + m_minimumSide : m_cornerPoint1.y() - m_minimumSide);
            m_cornerPoint2 = candidate;
            SetTitleForCustomArea();
            DrawAreaLabel();
        }
    } else {
        highlightWindow(event->globalPos());
    }
    if (m_publisher)
        m_publisher->NotifySelectedAreaChanged(this, SelectedArea());
    update();
    UpdateShape();
}

void SelectAreaWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_leftPressed)
        return;
    bool const drew = m_drawing;
    bool const movedAway = m_leftMovedAway;
    m_leftPressed = false;
    m_drawing = false;
    // A press that moved away, but less than the minimum side, was neither a click nor a drag: the
    // selection goes on.
    if (movedAway && !drew)
        return;

    QRect const area = SelectedArea();
    // No window was under the mouse and nothing was drawn (or the window is smaller than an area
    // may be): there is no area to take, so the selection ends as a cancel.
    if (area.width() < m_minimumSide || area.height() < m_minimumSide) {
        CancelSelection();
        return;
    }
    long long const display =
        m_providersController ? m_providersController->GetCurrentDeviceByType(Vistrel::SCREEN) : 0;
    Property const tree = Vistrel::CreateChosenScreenProvider(display, area, SelectedAreaGlobal());
    if (m_publisher)
        m_publisher->NotifyAreaDidSelected(this, tree);
}

void SelectAreaWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        CancelSelection();
}

void SelectAreaWindow::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), BACKGROUND_COLOR);
    }
    AreaWindow::paintEvent(event);
}

void SelectAreaWindow::showEvent(QShowEvent* event)
{
    m_leftPressed = false;
    m_drawing = false;
    m_windowsAge.invalidate();
    highlightWindow(Vistrel::CommonUtils::CursorPosition());
    Tolbek::Gui::setIgnoresMouseEvents(winId(), false);
    AreaWindow::showEvent(event);
    m_grabAge.start();
    m_grabTimer.start();
    TryGrabInput();
}

void SelectAreaWindow::hideEvent(QHideEvent* event)
{
    m_grabTimer.stop();
    m_leftPressed = false;
    m_drawing = false;
    releaseKeyboard();
    releaseMouse();
    if (QWindow* handle = windowHandle()) {
        handle->setKeyboardGrabEnabled(false);
        handle->setMouseGrabEnabled(false);
    }
    AreaWindow::hideEvent(event);
}

void SelectAreaWindow::TryGrabInput()
{
    QWindow* handle = windowHandle();
    if (!isVisible() || !handle) {
        m_grabTimer.stop();
        return;
    }
    if (!handle->isExposed())
        return;
    // The window bypasses the window manager, which therefore neither raises nor focuses it.
    raise();
    activateWindow();
    bool const keyboard = handle->setKeyboardGrabEnabled(true);
    bool const mouse = handle->setMouseGrabEnabled(true);
    if (keyboard && mouse) {
        grabKeyboard();
        grabMouse();
        m_grabTimer.stop();
        return;
    }
    if (m_grabAge.elapsed() >= GRAB_GIVE_UP_MS) {
        LOG(WARNING) << "The area selection could not take the " << (keyboard ? "mouse" : "keyboard")
                     << "; another program holds it";
        m_grabTimer.stop();
    }
}
