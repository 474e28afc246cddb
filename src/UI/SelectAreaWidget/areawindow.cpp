/*
 * Draws a frame around a capture area on a transparent window laid over the union of the screens,
 * with a caption and, unless switched off, a handle in the middle. The area is two opposite corner
 * points in window coordinates, in either order; SelectedArea puts them in order. SetSelectedArea
 * moves them, places the labels and ends in UpdateShape, which limits the window or its mouse
 * input to the drawn parts. When SetVideoProvider names a window, a timer keeps the area on it;
 * once that window is gone, the last area is announced and stays as a custom one.
 */
#include "UI/SelectAreaWidget/areawindow.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QShowEvent>
#include <QTimerEvent>
#include <QX11Info>

#include <algorithm>
#include <cstdlib>

#include "Core/Base/DeviceTypeId.h"
#include "Core/Interfaces/Keys.h"
#include "Platforms/MacOS/Utils/CaptureWindowRectProvider.h"
#include "UI/SelectAreaWidget/selectedareanotificationpublisher.h"
#include "Utils/CommonUtils.h"
#include "sdk/gui/Screens.h"
#include "sdk/gui/WindowHelpers.h"

#include "ui_areawindow.h"

using Tolbek::Core::Property;
namespace Vistrel = Tolbek::Vistrel;

// Both corner points start here, which makes an area of no size that the drawing methods skip. It
// is also the answer for places that have no corner.
const QPoint AreaWindow::OUTSIDE_OF_AREA(-32000, -32000);

namespace {

// 40 ms makes 25 looks a second at the followed window.
int const FOLLOW_INTERVAL_MS = 40;
int const CAPTION_TOP_MARGIN = 22;

// The look of the caption and the handle; the application's style sheet may restyle them.
char const* const DEFAULT_LOOK =
    "QLabel#selectedAreaLabel { color: white; background-color: rgb(40, 120, 128);"
    " border: 1px solid rgb(59, 176, 187); border-radius: 3px; padding: 2px 5px; }"
    "QLabel#dragAreaLabel { background-color: rgba(59, 176, 187, 210); border: 1px solid white;"
    " border-radius: 4px; }";

// Four arrows pointing away from the centre: the sign of a handle that moves the area.
QPixmap MoveHandleImage()
{
    // Drawn at one size; the label scales it to the handle's present side.
    int const side = 64;
    QPixmap image(side, side);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPointF const c(side / 2.0, side / 2.0);
    double const reach = 22, head = 8;
    painter.drawLine(QPointF(c.x() - reach, c.y()), QPointF(c.x() + reach, c.y()));
    painter.drawLine(QPointF(c.x(), c.y() - reach), QPointF(c.x(), c.y() + reach));
    for (int sx : {-1, 1}) {
        // The centre is 32, so for sx = -1 the tip is at x = 10 and its two strokes end at x = 18,
        // y = 24 and 40.
        QPointF const tip(c.x() + sx * reach, c.y());
        painter.drawLine(tip, QPointF(tip.x() - sx * head, tip.y() - head));
        painter.drawLine(tip, QPointF(tip.x() - sx * head, tip.y() + head));
    }
    for (int sy : {-1, 1}) {
        QPointF const tip(c.x(), c.y() + sy * reach);
        painter.drawLine(tip, QPointF(tip.x() - head, tip.y() - sy * head));
        painter.drawLine(tip, QPointF(tip.x() + head, tip.y() - sy * head));
    }
    return image;
}

} // namespace

AreaWindow::AreaWindow(boost::shared_ptr<Vistrel::ISelectedAreaNotificationPublisher> publisher, bool noDragHandle,
                       QWidget* parent)
    : QWidget(parent),
      m_frameWidth(4),
      m_frameColor(59, 176, 187, 255),
      m_ui(new Ui_AreaWindow),
      m_cornerPoint1(OUTSIDE_OF_AREA),
      m_cornerPoint2(OUTSIDE_OF_AREA),
      m_minimumSide(16),
      m_inputFollowsDrawing(false),
      m_noDragHandle(noDragHandle),
      m_publisher(publisher),
      m_followTimerId(0),
      m_shapeApplied(false)
{
    m_ui->setupUi(this);
    setStyleSheet(QString::fromLatin1(DEFAULT_LOOK));
    m_ui->dragAreaLabel->setPixmap(MoveHandleImage());
    m_ui->dragAreaLabel->setScaledContents(true);

    // If a screen lies to the left of the origin, the union starts at a negative x and window
    // coordinates differ from global ones, hence the mapping methods.
    m_screensRect = Tolbek::Gui::Screens().UnionRect();
    setGeometry(m_screensRect);

    // Without the window manager, nothing moves or shrinks the window to fit beside panels or
    // within one screen.
    setWindowFlags(Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    // Has to be set before the native window is created, as that decides whether it gets an alpha
    // channel.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_MouseTracking);

    SetTitleForCustomArea();

    // Clicks on the caption fall through to this window.
    m_ui->selectedAreaLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_ui->selectedAreaLabel->hide();
    m_ui->dragAreaLabel->hide();

    // Runs for the object's whole life; timerEvent returns early when there is nothing to follow.
    m_followTimerId = startTimer(FOLLOW_INTERVAL_MS);
}

AreaWindow::~AreaWindow()
{
    delete m_ui;
}

QRect AreaWindow::SelectedArea() const
{
    // Corners (300, 200) and (100, 50) give left 100, top 50, width 200, height 150. The far
    // corner lies at left + width, one past QRect::right().
    return QRect(std::min(m_cornerPoint1.x(), m_cornerPoint2.x()), std::min(m_cornerPoint1.y(), m_cornerPoint2.y()),
                 std::abs(m_cornerPoint2.x() - m_cornerPoint1.x()), std::abs(m_cornerPoint2.y() - m_cornerPoint1.y()));
}

QRect AreaWindow::SelectedAreaGlobal() const
{
    QRect const area = SelectedArea();
    // Mapping shifts both corner pixels equally, so the size stays. With a window at x = -1920,
    // local 100 becomes -1820.
    return QRect(mapToGlobal(area.topLeft()), mapToGlobal(area.bottomRight())).normalized();
}

QRect AreaWindow::RectToLocal(QRect const& rect) const
{
    return QRect(mapFromGlobal(rect.topLeft()), mapFromGlobal(rect.bottomRight())).normalized();
}

QRect AreaWindow::RectToGlobal(QRect const& rect) const
{
    return QRect(mapToGlobal(rect.topLeft()), mapToGlobal(rect.bottomRight())).normalized();
}

void AreaWindow::SetSelectedArea(QRect area, QString const& caption)
{
    // An empty caption means a custom area and ends any following. A given caption leaves the
    // following on, which lets the timer move the area through this method.
    bool const custom = caption.isEmpty();
    if (custom)
        SetTitleForCustomArea();
    else
        m_caption = caption;

    // Each corner point keeps its role: the one with the smaller coordinate takes the near side.
    if (m_cornerPoint1.x() < m_cornerPoint2.x()) {
        m_cornerPoint1.setX(area.left());
        m_cornerPoint2.setX(area.left() + area.width());
    } else {
        // Equal coordinates, as in a new window, come here too, so the first corner point then
        // becomes the right one.
        m_cornerPoint2.setX(area.left());
        m_cornerPoint1.setX(area.left() + area.width());
    }
    if (m_cornerPoint1.y() < m_cornerPoint2.y()) {
        m_cornerPoint1.setY(area.top());
        m_cornerPoint2.setY(area.top() + area.height());
    } else {
        m_cornerPoint2.setY(area.top());
        m_cornerPoint1.setY(area.top() + area.height());
    }

    if (custom) {
        // A custom area is shifted back, not cut: on a union 1920 wide, left 1800 with width 200
        // exceeds by 80, and the sides move to 1720 and 1920. A followed window may reach past the
        // edge.
        int const excessX = area.left() + area.width() - m_screensRect.width();
        if (excessX > 0) {
            m_cornerPoint1.rx() -= excessX;
            m_cornerPoint2.rx() -= excessX;
        }
        int const excessY = area.top() + area.height() - m_screensRect.height();
        if (excessY > 0) {
            m_cornerPoint1.ry() -= excessY;
            m_cornerPoint2.ry() -= excessY;
        }
    }

    if (!m_noDragHandle)
        DrawDragImage();
    DrawAreaLabel();
    update();
    // DrawAreaLabel returns early for an area of no size, so the shape is also updated here.
    UpdateShape();
}

void AreaWindow::SetVideoProvider(Property const& provider)
{
    if (provider.IsEmpty() || !provider.ChildExists(Vistrel::Keys::DEVICE_TYPE))
        return;
    if (provider[Vistrel::Keys::DEVICE_TYPE].GetInt64() == Vistrel::SCREEN) {
        SetSelectedArea(Vistrel::CommonUtils::IPropertyToQRect(provider), QString());
        SetTitleForCustomArea();
        return;
    }
    // Window titles are UTF-8, as the display names are.
    QString const title = provider.ChildExists(Vistrel::Keys::TITLE)
                              ? QString::fromUtf8(provider[Vistrel::Keys::TITLE].GetString().c_str())
                              : QString();
    // The blanks keep the caption from being empty even without a title; an empty one would make
    // the next timer step end the following.
    m_caption = QStringLiteral(" ") + title + QStringLiteral(" ");
    // Any type but SCREEN is followed by its id. The area itself is set at the next timer step
    // while this window is visible, not here.
    m_followedWindow.reset(new Vistrel::CaptureWindowRectProvider(provider[Vistrel::Keys::DEVICE_ID].GetInt64()));
}

void AreaWindow::SetTitleForCustomArea()
{
    m_followedWindow.reset();
    // The four words fill %1 to %4 and leave %5 to %8 for the numbers, giving for example " Left:
    // 10  Top: 20  Width: 300  Height: 200 ".
    m_customAreaTemplate = QStringLiteral(" %1: %5  %2: %6  %3: %7  %4: %8 ")
                               .arg(tr("Left"), tr("Top"), tr("Width"), tr("Height"));
    m_caption = m_customAreaTemplate;
}

void AreaWindow::DrawAreaLabel()
{
    int const width = std::abs(m_cornerPoint2.x() - m_cornerPoint1.x());
    int const height = std::abs(m_cornerPoint2.y() - m_cornerPoint1.y());
    // Both must be zero: an area that is so far just a line already gets its caption.
    if (width == 0 && height == 0)
        return;
    int const left = std::min(m_cornerPoint1.x(), m_cornerPoint2.x());
    int const top = std::min(m_cornerPoint1.y(), m_cornerPoint2.y());

    QLabel* label = m_ui->selectedAreaLabel;
    // A caption equal to the template marks a custom area. The numbers go into the label alone, so
    // m_caption keeps the template and this test holds next time.
    if (m_caption == m_customAreaTemplate) {
        SetTitleForCustomArea();
        label->setText(m_customAreaTemplate.arg(left).arg(top).arg(width).arg(height));
    } else {
        label->setText(m_caption);
    }
    label->adjustSize();
    int const w = label->width();
    int const h = label->height();

    int x = left + 1;
    int y = top - h - 3;
    // For a caption 20 high, top 200 gives y = 177, above the frame. Top 30 gives 7, which becomes
    // 29, and top 10 gives -13, which becomes 22.
    if (y < CAPTION_TOP_MARGIN) {
        x = left + 4;
        y = y < 0 ? CAPTION_TOP_MARGIN : y + CAPTION_TOP_MARGIN;
    }
    if (x + w >= m_screensRect.width())
        x = m_screensRect.width() - w - 2;
    label->move(x, y);
    label->show();
    UpdateShape();
}

void AreaWindow::DrawDragImage()
{
    int const width = std::abs(m_cornerPoint2.x() - m_cornerPoint1.x());
    int const height = std::abs(m_cornerPoint2.y() - m_cornerPoint1.y());
    if (width == 0 && height == 0)
        return;
    QRect const area = SelectedArea();
    // The handle is a square no larger than the shorter side of the area, so in an area of 300 by
    // 40 it is at most 40 wide.
    int const side = std::min({area.width(), area.height(), m_ui->dragAreaLabel->maximumHeight()});
    m_ui->dragAreaLabel->setGeometry(area.left() + (area.width() - side) / 2, area.top() + (area.height() - side) / 2,
                                     side, side);
    m_ui->dragAreaLabel->show();
}

AreaWindow::AreaPlace AreaWindow::AreaForMousePosition(QPoint const& position) const
{
    int const half = m_frameWidth / 2;
    auto near = [half](int a, int b) { return std::abs(a - b) <= half; };

    static AreaPlace const corners[] = {TOP_LEFT, TOP_RIGHT, BOTTOM_RIGHT, BOTTOM_LEFT};
    // Corners go first, because a point near a corner is also near two edges.
    for (AreaPlace corner : corners) {
        QPoint const point = CornerPointForPlace(corner);
        if (near(position.x(), point.x()) && near(position.y(), point.y()))
            return corner;
    }

    int const left = std::min(m_cornerPoint1.x(), m_cornerPoint2.x()) - half;
    int const right = std::max(m_cornerPoint1.x(), m_cornerPoint2.x()) + half;
    int const top = std::min(m_cornerPoint1.y(), m_cornerPoint2.y()) - half;
    int const bottom = std::max(m_cornerPoint1.y(), m_cornerPoint2.y()) + half;
    // The edge tests below look at one coordinate each. Without this check, a point level with the
    // top edge but far to its right would count as TOP.
    if (position.x() < left || position.x() > right || position.y() < top || position.y() > bottom)
        return OUTSIDE;

    if (near(position.y(), m_cornerPoint1.y()))
        return TOP;
    if (near(position.x(), m_cornerPoint2.x()))
        return RIGHT;
    if (near(position.y(), m_cornerPoint2.y()))
        return BOTTOM;
    if (near(position.x(), m_cornerPoint1.x()))
        return LEFT;
    return INSIDE;
}

QPoint AreaWindow::CornerPointForPlace(AreaPlace place) const
{
    // Places follow the corner points, not the screen: TOP_LEFT is m_cornerPoint1 wherever it
    // lies, so a corner keeps its place when it crosses the other. An edge answers with the corner
    // at one of its ends.
    switch (place) {
    case TOP_LEFT:
    case LEFT:
        return m_cornerPoint1;
    case TOP:
    case TOP_RIGHT:
        return QPoint(m_cornerPoint2.x(), m_cornerPoint1.y());
    case RIGHT:
    case BOTTOM_RIGHT:
        return m_cornerPoint2;
    case BOTTOM:
    case BOTTOM_LEFT:
        return QPoint(m_cornerPoint1.x(), m_cornerPoint2.y());
    default:
        return OUTSIDE_OF_AREA;
    }
}

void AreaWindow::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_followTimerId) {
        QWidget::timerEvent(event);
        return;
    }
    if (!isVisible() || !m_followedWindow)
        return;
    QRect const rect = RectToLocal(m_followedWindow->GetCaptureQRect());
    if (rect.isValid()) {
        // Skips the layout and repaint while the window stands still. Passing the present caption
        // keeps the following on.
        if (rect != SelectedArea())
            SetSelectedArea(rect, m_caption);
        return;
    }
    // The window has gone: everybody, this window's own subclass included, learns the last area,
    // which stays where it was as a custom area.
    if (m_publisher)
        m_publisher->NotifyStopSelectedAreaChange(nullptr, SelectedArea());
    // Ends the following, so the loss is announced once and not at each later step.
    SetTitleForCustomArea();
    DrawAreaLabel();
}

void AreaWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Source mode writes the transparent brush into the pixels instead of blending it, which
    // clears the inside of the frame.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QBrush(Qt::transparent, Qt::SolidPattern));
    painter.setPen(QPen(m_frameColor, m_frameWidth));
    // The outline runs through the corner points, and the pen of width 4 spreads two pixels to
    // either side of it.
    painter.drawRect(SelectedArea());
}

void AreaWindow::showEvent(QShowEvent*)
{
    Tolbek::Gui::setHasShadow(winId(), false);
    // Areas set before the first show found no native window to shape, so their shape is applied
    // now.
    UpdateShape();
}

void AreaWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        // DrawAreaLabel would renew the template as well, but not for an area of no size.
        if (m_caption == m_customAreaTemplate)
            SetTitleForCustomArea();
        DrawAreaLabel();
        return;
    }
    QWidget::changeEvent(event);
}

QRegion AreaWindow::DrawnRegion() const
{
    QRect const area = SelectedArea();
    QRegion region;
    if (area.width() == 0 && area.height() == 0)
        return region;
    int const half = m_frameWidth / 2;
    // The hit test's reach: two pixels either side of the corner points' rows and columns.
    QRect const outer(area.left() - half, area.top() - half, area.width() + 2 * half + 1, area.height() + 2 * half + 1);
    // For an area at 100 with width 50, outer covers columns 98 to 152 and inner 103 to 147,
    // leaving five columns around 100 and five around 150. A side of five or less has no inner
    // part, and the whole outer rectangle counts.
    QRect const inner(area.left() + half + 1, area.top() + half + 1, area.width() - 2 * half - 1,
                      area.height() - 2 * half - 1);
    region = QRegion(outer);
    if (inner.isValid())
        region -= QRegion(inner);
    // isVisibleTo counts a label that is not hidden even while this window itself is not yet
    // shown.
    if (m_ui->selectedAreaLabel->isVisibleTo(this))
        region += m_ui->selectedAreaLabel->geometry();
    if (m_ui->dragAreaLabel->isVisibleTo(this))
        region += m_ui->dragAreaLabel->geometry();
    return region;
}

void AreaWindow::UpdateShape()
{
    // Unlike winId, internalWinId does not create the native window.
    if (!internalWinId())
        return;
    QRegion drawn = DrawnRegion();
    // A region that lies wholly outside the window: nothing shows and nothing takes the mouse
    // (an empty region would mean the whole window instead).
    if (drawn.isEmpty())
        drawn = QRegion(-2, -2, 1, 1);

    // With a compositor the transparent parts simply do not show. Without one they would be
    // painted opaque, so the window is cut to what is drawn.
    QRegion const mask = IsCompositingManagerRunning() ? QRegion() : drawn;
    // The remembered mask starts empty and could equal the first one, so the flag forces the first
    // application. Later, equal masks cost nothing.
    if (!m_shapeApplied || mask != m_appliedMask) {
        if (mask.isEmpty())
            clearMask();
        else
            setMask(mask);
        m_appliedMask = mask;
    }
    // Without a mask the whole window would take the mouse; the input region limits that to the
    // drawn parts.
    if (m_inputFollowsDrawing && (!m_shapeApplied || drawn != m_appliedInputRegion)) {
        Tolbek::Gui::setInputRegion(this, drawn);
        m_appliedInputRegion = drawn;
    }
    // Set last, as both tests above read it.
    m_shapeApplied = true;
}

bool AreaWindow::IsCompositingManagerRunning()
{
    // Off X11 (the offscreen platform of widget tests) translucency needs no help.
    if (!QX11Info::isPlatformX11())
        return true;
    // Asked again at each update, so a compositor that starts or stops is noticed when the shape
    // is next updated.
    return QX11Info::isCompositingManagerRunning();
}
