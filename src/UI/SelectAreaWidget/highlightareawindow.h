#pragma once

#include <QColor>
#include <QObject>
#include <QRect>
#include <QTimer>

#include <boost/shared_ptr.hpp>

#include <cstdint>

#include "sdk/core/Property.h"

class QWidget;

namespace Tolbek {
namespace Vistrel {
class ICaptureRectProvider;
} // namespace Vistrel
} // namespace Tolbek

// The thin frame that marks the captured area on the screen: four one-pixel windows just outside
// the area, one per side. Steady orange-red during the countdown, blinking between that colour and
// white once a second while recording, frozen in its colour while paused.
class HighlightAreaWindow : public QObject
{
    Q_OBJECT

public:
    static const QColor RED_COLOR;

    // The provider is kept; the tree is not read.
    HighlightAreaWindow(boost::shared_ptr<Tolbek::Vistrel::ICaptureRectProvider> provider,
                        Tolbek::Core::Property tree);
    ~HighlightAreaWindow() override;

    // Places the frame around a provider's area: "capture_area_global" of a screen area, or the
    // rectangle of the window named by "device_id", read once, now. Shows or hides nothing.
    void SetCurrentVideoProvider(Tolbek::Core::Property const& provider);
    // Places the four windows around the stored frame rectangle.
    void SetWidgetsGeometry();
    void SetWidgetsColor(QColor color);

    // Shows the frame in RED_COLOR; the blink state is left as it is.
    void show();
    void hide();
    // Stops blinking; the frame keeps its colour.
    void OnPause();
    // Starts blinking from RED_COLOR.
    void OnResume();

    // The frame rectangle: the area with its left and top edges moved out by one pixel.
    QRect FrameRect() const { return m_frameRect; }

private slots:
    void OnTimerEvent();

private:
    enum Border { LEFT_BORDER, BOTTOM_BORDER, RIGHT_BORDER, TOP_BORDER, BORDER_COUNT };

    QWidget* m_borders[BORDER_COUNT];
    QRect m_frameRect;
    QColor m_currentColor;
    boost::shared_ptr<Tolbek::Vistrel::ICaptureRectProvider> m_provider;
    QTimer* m_timer;
    std::uint32_t m_ticks;
};
