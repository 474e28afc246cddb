/*
 * Draws a frame out of four separate top-level widgets, so that no window lies over the area
 * itself. SetCurrentVideoProvider turns a provider tree into the frame rectangle and
 * SetWidgetsGeometry lays the widgets around it. A timer drives the colour: OnResume resets the
 * count and starts it, OnTimerEvent swaps the colours and OnPause halts it, while show and hide
 * leave the timer alone.
 */
#include "UI/SelectAreaWidget/highlightareawindow.h"

#include <QWidget>

#include "Core/Base/DeviceTypeId.h"
#include "Core/Interfaces/Keys.h"
#include "Platforms/MacOS/Utils/CaptureWindowRectProvider.h"
#include "Utils/CommonUtils.h"

namespace Vistrel = Tolbek::Vistrel;

const QColor HighlightAreaWindow::RED_COLOR(255, 102, 51, 255);

namespace {

int const BLINK_TICK_MS = 40;
// 25 ticks of 40 ms hold each colour for 1000 ms.
std::uint32_t const TICKS_PER_COLOUR = 25;

} // namespace

HighlightAreaWindow::HighlightAreaWindow(boost::shared_ptr<Vistrel::ICaptureRectProvider> provider,
                                         Tolbek::Core::Property)
    : m_frameRect(), m_currentColor(), m_provider(provider), m_timer(new QTimer(this)), m_ticks(0)
{
    // The widgets have no parent, so the destructor has to delete them.
    for (QWidget*& border : m_borders) {
        border = new QWidget(nullptr, Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        border->setAttribute(Qt::WA_MacAlwaysShowToolWindow);
        border->setAttribute(Qt::WA_StyledBackground);
    }
    connect(m_timer, &QTimer::timeout, this, &HighlightAreaWindow::OnTimerEvent);
}

HighlightAreaWindow::~HighlightAreaWindow()
{
    m_timer->stop();
    delete m_timer;
    for (QWidget* border : m_borders)
        delete border;
}

void HighlightAreaWindow::SetCurrentVideoProvider(Tolbek::Core::Property const& provider)
{
    if (provider.IsEmpty() || !provider.ChildExists(Vistrel::Keys::DEVICE_TYPE))
        return;
    QRect area;
    if (provider[Vistrel::Keys::DEVICE_TYPE].GetInt64() == Vistrel::SCREEN) {
        area = Vistrel::CommonUtils::IPropertyToQRectGlobal(provider);
        m_provider.reset();
    } else {
        m_provider.reset(new Vistrel::CaptureWindowRectProvider(provider[Vistrel::Keys::DEVICE_ID].GetInt64()));
        area = m_provider->GetCaptureQRect();
    }
    // Only the left and top edges move out here; SetWidgetsGeometry adds the pixel on the other
    // two sides. A 100x50 area at (10, 20) gives a frame rectangle from (9, 19) to (109, 69), both
    // corners inclusive.
    m_frameRect = area;
    m_frameRect.setLeft(area.left() - 1);
    m_frameRect.setTop(area.top() - 1);
    SetWidgetsGeometry();
}

void HighlightAreaWindow::SetWidgetsGeometry()
{
    int const l = m_frameRect.left();
    int const t = m_frameRect.top();
    int const r = m_frameRect.right();
    int const b = m_frameRect.bottom();
    // Corners as QRect(QPoint(left, top), QPoint(right, bottom)), both inclusive.
    m_borders[LEFT_BORDER]->setGeometry(QRect(QPoint(l, t), QPoint(l, b)));
    // With a frame rectangle from (9, 19) to (109, 69), this widget takes row 70 from column 9 to
    // 110 and the right one takes column 110, which closes the ring without covering the area.
    m_borders[BOTTOM_BORDER]->setGeometry(QRect(QPoint(l, b + 1), QPoint(r + 1, b + 1)));
    m_borders[RIGHT_BORDER]->setGeometry(QRect(QPoint(r + 1, t), QPoint(r + 1, b)));
    m_borders[TOP_BORDER]->setGeometry(QRect(QPoint(l, t), QPoint(r, t)));
}

void HighlightAreaWindow::SetWidgetsColor(QColor color)
{
    QString const sheet = QStringLiteral("background-color:rgb(%1,%2,%3)").arg(color.red()).arg(color.green()).arg(color.blue());
    for (QWidget* border : m_borders)
        border->setStyleSheet(sheet);
}

void HighlightAreaWindow::show()
{
    for (QWidget* border : m_borders) {
        border->setVisible(true);
        // Stay-on-top is a wish the X server does not keep for windows that bypass the window
        // manager: raise them whenever they are shown or change colour.
        border->raise();
    }
    SetWidgetsColor(RED_COLOR);
}

void HighlightAreaWindow::hide()
{
    for (QWidget* border : m_borders)
        border->setVisible(false);
}

void HighlightAreaWindow::OnPause()
{
    m_timer->stop();
}

void HighlightAreaWindow::OnResume()
{
    m_ticks = 0;
    m_currentColor = RED_COLOR;
    SetWidgetsColor(m_currentColor);
    m_timer->start(BLINK_TICK_MS);
}

void HighlightAreaWindow::OnTimerEvent()
{
    // Ticks are not counted while the frame is hidden, so the blink then stands still.
    if (!m_borders[LEFT_BORDER]->isVisible())
        return;
    ++m_ticks;
    if (m_ticks % TICKS_PER_COLOUR != 0)
        return;
    m_currentColor = m_currentColor == RED_COLOR ? QColor(Qt::white) : RED_COLOR;
    SetWidgetsColor(m_currentColor);
    for (QWidget* border : m_borders)
        border->raise();
}
