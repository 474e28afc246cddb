#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <boost/shared_ptr.hpp>

#include "sdk/core/Property.h"

class Ui_AreaWindow;

namespace Tolbek {
namespace Vistrel {
class ICaptureRectProvider;
class ISelectedAreaNotificationPublisher;
} // namespace Vistrel
} // namespace Tolbek

// The common base of the overlays that show and edit the capture area: one frameless, stay-on-top,
// translucent window over the bounding rectangle of all screens. The area is drawn as a 4-pixel
// frame with a caption just above it (its position and size, or the title of the window it
// follows) and, unless switched off, a drag handle in its centre.
//
// The area is kept as two opposite corner points in local coordinates (origin at the top-left
// corner of the screens' bounding rectangle): the smaller x and y are its left column and top row,
// the larger ones lie one past its right column and bottom row.
class AreaWindow : public QWidget
{
    Q_OBJECT

public:
    // Where a point lies relative to the area. The corner and edge names hold when corner point 1 is
    // the top-left corner; in general each names the corner point or row/column it is measured on.
    enum AreaPlace : int {
        OUTSIDE = -2,
        INSIDE = -1,
        TOP_LEFT = 0,     // corner point 1
        TOP = 1,          // the row of point 1
        TOP_RIGHT = 2,    // x of point 2, y of point 1
        RIGHT = 3,        // the column of point 2
        BOTTOM_RIGHT = 4, // corner point 2
        BOTTOM = 5,       // the row of point 2
        BOTTOM_LEFT = 6,  // x of point 1, y of point 2
        LEFT = 7,         // the column of point 1
    };

    // Where both corner points lie before any area is set.
    static const QPoint OUTSIDE_OF_AREA;

    AreaWindow(boost::shared_ptr<Tolbek::Vistrel::ISelectedAreaNotificationPublisher> publisher, bool noDragHandle,
               QWidget* parent = nullptr);
    ~AreaWindow() override;

    // The area in local coordinates.
    QRect SelectedArea() const;
    // The area in global coordinates.
    QRect SelectedAreaGlobal() const;
    QRect RectToLocal(QRect const& rect) const;
    QRect RectToGlobal(QRect const& rect) const;

    // Takes a new area (local coordinates). A caption names the window the area belongs to; an empty
    // caption makes it a custom area, which is pushed back inside the screens' rectangle where it
    // reaches past its right or bottom side.
    void SetSelectedArea(QRect area, QString const& caption);
    // Takes the area of a provider tree: a screen area ("capture_area"), or a window, whose
    // rectangle the area then follows. An empty tree changes nothing.
    void SetVideoProvider(Tolbek::Core::Property const& provider);
    // Stops following a window; the caption gives the area's position and size again.
    void SetTitleForCustomArea();

    void DrawAreaLabel();
    void DrawDragImage();

    AreaPlace AreaForMousePosition(QPoint const& position) const;
    QPoint CornerPointForPlace(AreaPlace place) const;

protected:
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

    // The caption as it stands: the custom-area template or a window's caption.
    QString const& Caption() const { return m_caption; }
    // What the window draws: the frame's ring (with the two pixels either side that the hit test
    // takes) and the visible labels. Empty while there is no area.
    QRegion DrawnRegion() const;
    // Cuts the window to what it draws where that is needed: always for its input when
    // m_inputFollowsDrawing is set; without a compositing manager also for its picture, since the
    // unpainted translucent parts would show black there.
    void UpdateShape();
    static bool IsCompositingManagerRunning();

    int const m_frameWidth;
    QColor const m_frameColor;
    Ui_AreaWindow* m_ui;
    QRect m_screensRect;
    QPoint m_cornerPoint1;
    QPoint m_cornerPoint2;
    int const m_minimumSide;
    // The window takes the mouse only over what it draws (the idle modify-area frame).
    bool m_inputFollowsDrawing;

private:
    QString m_customAreaTemplate;
    QString m_caption;
    bool const m_noDragHandle;
    boost::shared_ptr<Tolbek::Vistrel::ICaptureRectProvider> m_followedWindow;
    boost::shared_ptr<Tolbek::Vistrel::ISelectedAreaNotificationPublisher> m_publisher;
    int m_followTimerId;
    QRegion m_appliedMask;
    QRegion m_appliedInputRegion;
    bool m_shapeApplied;
};
