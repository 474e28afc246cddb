/*
 * Lets the user move or resize the area with the left mouse button and reports the change to the
 * publisher. A press puts the corner points in order, hit-tests the pointer and sets m_moving or
 * m_resizing; moves turn pointer travel into a new rectangle, cut to what IsAcceptable allows; the
 * release or EndGesture finishes through FinishChange. Beside this, a timer keeps the cursor and
 * the window's shape current.
 */
#include "UI/SelectAreaWidget/modifyareawindow.h"

#include <QLabel>
#include <QMouseEvent>

#include "Utils/CommonUtils.h"
#include "sdk/gui/Screens.h"

#include "ui_areawindow.h"

namespace Vistrel = Tolbek::Vistrel;

namespace {

int const CURSOR_CHECK_MS = 40;

} // namespace

ModifyAreaWindow::ModifyAreaWindow(boost::shared_ptr<Vistrel::ISelectedAreaNotificationPublisher> publisher,
                                   QWidget* parent)
    : AreaWindow(publisher, false, parent),
      m_moving(false),
      m_resizing(false),
      m_draggedPlace(OUTSIDE),
      m_publisher(publisher),
      m_gestureEnded(false)
{
    m_inputFollowsDrawing = true;
    if (m_publisher)
        m_publisher->RegisterNotificationSubscriber(this);
    m_cursorTimer.setInterval(CURSOR_CHECK_MS);
    connect(&m_cursorTimer, &QTimer::timeout, this, &ModifyAreaWindow::CheckCursor);
    m_cursorTimer.start();
}

ModifyAreaWindow::~ModifyAreaWindow()
{
    // The publisher was given a raw pointer to this window and, being shared, can outlive it.
    if (m_publisher)
        m_publisher->UnregisterNotificationSubscriber(this);
}

void ModifyAreaWindow::OnSelectedAreaChanged(QRect area)
{
    SetSelectedArea(area, QString());
}

void ModifyAreaWindow::OnStartSelectedAreaChange(QPoint) {}

void ModifyAreaWindow::OnStopSelectedAreaChange(QRect) {}

void ModifyAreaWindow::OnAreaDidSelected(Tolbek::Core::Property const&) {}

// Returns the changed rectangle in global coordinates without storing it, so mouseMoveEvent can
// try several deltas from the same start. Corner point 2 becomes the inclusive bottom-right, so
// points at x 10 and 110 give a width of 101 here.
QRect ModifyAreaWindow::GetAdjustedFrameRect(QPoint delta)
{
    QRect r = QRect(mapToGlobal(m_cornerPoint1), mapToGlobal(m_cornerPoint2)).normalized();
    if (m_moving)
        r.translate(delta);
    if (!m_resizing)
        return r;
    int const dx = delta.x();
    int const dy = delta.y();
    switch (m_draggedPlace) {
    case TOP_LEFT:
        r.setLeft(r.left() + dx);
        r.setTop(r.top() + dy);
        break;
    case TOP:
        r.setTop(r.top() + dy);
        break;
    case TOP_RIGHT:
        r.setTop(r.top() + dy);
        r.setRight(r.right() + dx);
        break;
    case RIGHT:
        r.setRight(r.right() + dx);
        break;
    case BOTTOM_RIGHT:
        r.setRight(r.right() + dx);
        r.setBottom(r.bottom() + dy);
        break;
    case BOTTOM:
        r.setBottom(r.bottom() + dy);
        break;
    case BOTTOM_LEFT:
        r.setLeft(r.left() + dx);
        r.setBottom(r.bottom() + dy);
        break;
    case LEFT:
        r.setLeft(r.left() + dx);
        break;
    default:
        break;
    }
    return r;
}

void ModifyAreaWindow::setCursorForMousePosition(QPoint const& position)
{
    // True when point 1 is the top-left or bottom-right corner. With points (100, 10) and (10, 60)
    // it is the top-right one, so the two diagonal cursors swap.
    bool const orderedAlike = (m_cornerPoint1.x() < m_cornerPoint2.x() && m_cornerPoint1.y() < m_cornerPoint2.y()) ||
                              (m_cornerPoint1.x() > m_cornerPoint2.x() && m_cornerPoint1.y() > m_cornerPoint2.y());
    Qt::CursorShape shape = Qt::ArrowCursor;
    switch (AreaForMousePosition(position)) {
    case TOP_LEFT:
    case BOTTOM_RIGHT:
        shape = orderedAlike ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
        break;
    case TOP_RIGHT:
    case BOTTOM_LEFT:
        shape = orderedAlike ? Qt::SizeBDiagCursor : Qt::SizeFDiagCursor;
        break;
    case TOP:
    case BOTTOM:
        shape = Qt::SizeVerCursor;
        break;
    case RIGHT:
    case LEFT:
        shape = Qt::SizeHorCursor;
        break;
    default:
        shape = Qt::ArrowCursor;
        break;
    }
    if (cursor().shape() != shape)
        setCursor(shape);
}

void ModifyAreaWindow::EndGesture()
{
    if (!m_moving && !m_resizing)
        return;
    FinishChange();
    // The button may still be down: the flag makes further moves do nothing and keeps the release
    // from sending a second stop.
    m_gestureEnded = true;
    DrawDragImage();
    update();
}

// Ends the change that a left press began. A release after a press outside the area comes here
// too, since that press has already sent a start.
void ModifyAreaWindow::FinishChange()
{
    if (m_publisher)
        m_publisher->NotifyStopSelectedAreaChange(this, SelectedArea());
    m_moving = false;
    m_resizing = false;
    m_draggedPlace = OUTSIDE;
    m_ui->dragAreaLabel->setCursor(Qt::OpenHandCursor);
}

void ModifyAreaWindow::mousePressEvent(QMouseEvent* event)
{
    m_lastGlobalPosition = event->globalPos();
    if (event->button() != Qt::LeftButton)
        return;
    m_gestureEnded = false;

    // Makes point 1 the top-left corner, so that the place names match the sides
    // GetAdjustedFrameRect moves. This has to precede the hit test, which measures from these
    // points. Adding (1, 1) turns the inclusive bottom-right into one past the area.
    QRect const area = SelectedArea();
    m_cornerPoint1 = area.topLeft();
    m_cornerPoint2 = area.bottomRight() + QPoint(1, 1);

    if (m_publisher)
        m_publisher->NotifyStartSelectedAreaChange(this, event->pos());
    setCursorForMousePosition(event->pos());

    AreaPlace const place = AreaForMousePosition(event->pos());
    if (place == INSIDE) {
        m_moving = true;
        m_resizing = false;
        m_ui->dragAreaLabel->setCursor(Qt::ClosedHandCursor);
    } else if (place == OUTSIDE) {
        DrawDragImage();
        DrawAreaLabel();
        update();
    } else {
        setCursorForMousePosition(mapFromGlobal(Vistrel::CommonUtils::CursorPosition()));
        // Kept for the whole resize, because a refused move lets the pointer leave the edge it
        // drags.
        m_savedCursor = cursor();
        m_moving = false;
        m_resizing = true;
        m_draggedPlace = place;
    }
}

bool ModifyAreaWindow::IsAcceptable(QRect const& rect, QRegion const& screens) const
{
    if (rect.width() < m_minimumSide || rect.height() < m_minimumSide)
        return false;
    // The screens must cover the whole rectangle: it may span adjoining screens but not a gap
    // between or below them.
    return screens.intersected(rect) == QRegion(rect);
}

void ModifyAreaWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() == Qt::NoButton) {
        setCursorForMousePosition(event->pos());
        return;
    }
    if (m_gestureEnded)
        return;

    QRegion const screens = Tolbek::Gui::Screens().Union();
    QPoint const delta = event->globalPos() - m_lastGlobalPosition;
    QRect result = GetAdjustedFrameRect(delta);
    if (IsAcceptable(result, screens)) {
        m_lastGlobalPosition = event->globalPos();
    } else {
        // Apply as much of the travel as fits, a pixel at a time, x first and then y. What is refused
        // is carried into the next move.
        result = GetAdjustedFrameRect(QPoint(0, 0));
        // Both loops pass the total travel tried so far, since the corner points do not change
        // until the loops are done. With a delta of (5, 0) and room for 3, steps 1 to 3 pass and 4
        // is refused; the reference position moves by 3 and the other 2 count again in the next
        // delta.
        QPoint applied(0, 0);
        int const stepX = delta.x() > 0 ? 1 : -1;
        while (applied.x() != delta.x()) {
            QRect const next = GetAdjustedFrameRect(QPoint(applied.x() + stepX, applied.y()));
            if (!IsAcceptable(next, screens))
                break;
            result = next;
            applied.rx() += stepX;
        }
        int const stepY = delta.y() > 0 ? 1 : -1;
        while (applied.y() != delta.y()) {
            QRect const next = GetAdjustedFrameRect(QPoint(applied.x(), applied.y() + stepY));
            if (!IsAcceptable(next, screens))
                break;
            result = next;
            applied.ry() += stepY;
        }
        m_lastGlobalPosition += applied;
    }

    m_cornerPoint1 = mapFromGlobal(result.topLeft());
    m_cornerPoint2 = mapFromGlobal(result.bottomRight());
    // After a press outside the area neither flag is set: the rectangle comes back unchanged and
    // the caption stays.
    if (m_moving || m_resizing)
        SetTitleForCustomArea();
    DrawDragImage();
    DrawAreaLabel();
    update();
    if (m_publisher)
        m_publisher->NotifySelectedAreaChanged(this, SelectedArea());
}

void ModifyAreaWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (m_gestureEnded) {
            m_gestureEnded = false;
        } else {
            FinishChange();
            setCursorForMousePosition(event->pos());
        }
    }
    DrawDragImage();
    update();
    // During a drag the shape is updated by CheckCursor; here it is brought up to date at once.
    UpdateShape();
}

void ModifyAreaWindow::showEvent(QShowEvent* event)
{
    AreaWindow::showEvent(event);
}

void ModifyAreaWindow::hideEvent(QHideEvent*) {}

void ModifyAreaWindow::CheckCursor()
{
    if (!isVisible())
        return;
    // Outside a resize this also catches an area that changes under a resting pointer, which sends
    // no mouse move.
    if (m_resizing)
        setCursor(m_savedCursor);
    else
        setCursorForMousePosition(mapFromGlobal(Vistrel::CommonUtils::CursorPosition()));
    // Areas set through the base class (a provider, a followed window) reach the input region here.
    UpdateShape();
}
