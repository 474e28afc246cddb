#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <boost/shared_ptr.hpp>

#include <vector>

#include "UI/SelectAreaWidget/areawindow.h"
#include "UI/SelectAreaWidget/selectedareanotificationpublisher.h"

namespace Tolbek {
namespace Vistrel {
class CaptureSourceProvidersController;
class ICaptureSourceSettingsProvider;
} // namespace Vistrel
} // namespace Tolbek

// The full-screen selection of a capture area: every screen is dimmed, the window under the mouse
// is taken as the area, or the user drags a new rectangle with the left button. The release
// publishes the chosen screen provider tree, Escape the empty tree (a cancel). While it shows, the
// window holds the keyboard and the mouse; it gives them back when it hides. The main window shows
// and hides it.
class SelectAreaWindow : public AreaWindow, public Tolbek::Vistrel::ISelectionAreaNotificationSubscriber
{
    Q_OBJECT

public:
    static const QColor BACKGROUND_COLOR;

    SelectAreaWindow(boost::shared_ptr<Tolbek::Vistrel::CaptureSourceProvidersController> providers,
                     boost::shared_ptr<Tolbek::Vistrel::ICaptureSourceSettingsProvider> settings,
                     boost::shared_ptr<Tolbek::Vistrel::ISelectedAreaNotificationPublisher> publisher,
                     QWidget* parent = nullptr);
    ~SelectAreaWindow() override;

    // Takes the first window, front to back, whose rectangle holds the global position; nothing
    // changes when none does.
    void highlightWindow(QPoint const& globalPosition);

    // Ends a selection in progress as Escape does (the empty tree is published); does nothing while
    // the window is hidden.
    void EndGesture();

    void OnSelectedAreaChanged(QRect area) override;
    void OnStartSelectedAreaChange(QPoint point) override;
    void OnStopSelectedAreaChange(QRect area) override;
    void OnAreaDidSelected(Tolbek::Core::Property const& provider) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private slots:
    void TryGrabInput();

private:
    struct ListedWindow {
        Tolbek::Core::Property provider;
        QRect rect;  // global
    };

    void RefreshWindowList();
    void CancelSelection();

    boost::shared_ptr<Tolbek::Vistrel::ISelectedAreaNotificationPublisher> m_publisher;
    boost::shared_ptr<Tolbek::Vistrel::ICaptureSourceSettingsProvider> m_settingsProvider;
    boost::shared_ptr<Tolbek::Vistrel::CaptureSourceProvidersController> m_providersController;
    QPoint m_pressPoint;
    // A left press is held; once the mouse has gone the minimum side away from the press point in x or
    // y, the press draws a new area. Until then, a press that went more than a jitter away from its
    // point is neither a click nor a drag.
    bool m_leftPressed;
    bool m_leftMovedAway;
    bool m_drawing;

    // The windows front to back with their rectangles, listed at each showing and again when older
    // than the refresh interval.
    std::vector<ListedWindow> m_windows;
    QElapsedTimer m_windowsAge;

    QTimer m_grabTimer;
    QElapsedTimer m_grabAge;
};
