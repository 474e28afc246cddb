#pragma once

#include <QCursor>
#include <QTimer>

#include <boost/shared_ptr.hpp>

#include "UI/SelectAreaWidget/areawindow.h"
#include "UI/SelectAreaWidget/selectedareanotificationpublisher.h"

// The capture area on the screen while no recording runs: the frame, its caption and a drag
// handle. Pressing inside the area (on the handle) and dragging moves it; pressing within two pixels
// of a corner or an edge and dragging resizes it. The area stays inside the screens and never gets
// smaller than the minimum side. Every step is published. The window takes the mouse only over what
// it draws, so the desktop around and inside the frame keeps working.
class ModifyAreaWindow : public AreaWindow, public Tolbek::Vistrel::ISelectionAreaNotificationSubscriber
{
    Q_OBJECT

public:
    explicit ModifyAreaWindow(boost::shared_ptr<Tolbek::Vistrel::ISelectedAreaNotificationPublisher> publisher,
                              QWidget* parent = nullptr);
    ~ModifyAreaWindow() override;

    // The rectangle becomes the custom area.
    void OnSelectedAreaChanged(QRect area) override;
    void OnStartSelectedAreaChange(QPoint point) override;
    void OnStopSelectedAreaChange(QRect area) override;
    void OnAreaDidSelected(Tolbek::Core::Property const& provider) override;

    // The frame rectangle (global; corner point 1 to corner point 2, one larger than the area each
    // way) as the current move or resize would make it after a mouse travel of delta.
    QRect GetAdjustedFrameRect(QPoint delta);
    // The cursor for a local position: the resize direction of the corner or edge under it.
    void setCursorForMousePosition(QPoint const& position);

    // Ends a move or resize in progress as the release of the button does (the end of the change is
    // published, the area stays where it was taken); the rest of that press is then ignored. Does
    // nothing while no drag runs.
    void EndGesture();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private slots:
    void CheckCursor();

private:
    bool IsAcceptable(QRect const& rect, QRegion const& screens) const;
    void FinishChange();

    bool m_moving;
    QPoint m_lastGlobalPosition;
    bool m_resizing;
    AreaWindow::AreaPlace m_draggedPlace;
    boost::shared_ptr<Tolbek::Vistrel::ISelectedAreaNotificationPublisher> m_publisher;
    QCursor m_savedCursor;
    QTimer m_cursorTimer;
    // EndGesture ended the press that is still held: its moves and release are ignored.
    bool m_gestureEnded;
};
