#pragma once

#include <QSize>

#include <boost/noncopyable.hpp>

#include <memory>
#include <string>

#include "UI/Menus/AbstractCaptureTrayMenu.h"

class QSystemTrayIcon;
class QWidget;

// The status items: two icons in the desktop's system tray (stop, with the running duration as its
// tool tip, then pause/resume). Where the desktop has no system tray, the same items are a small
// frameless strip at the top right of the primary screen, with a stop button showing the duration and
// a pause/resume button. The items exist only while shown.
class CaptureTrayMenu : public AbstractCaptureTrayMenu, private boost::noncopyable
{
public:
    // How the items are shown: chosen at every Show by the tray's availability, or fixed.
    enum Presentation { AUTOMATIC, TRAY_ICONS, STRIP };

    // The size of the items' images.
    static QSize const kImageSize;

    explicit CaptureTrayMenu(Presentation presentation = AUTOMATIC);
    ~CaptureTrayMenu() override;

    void Show() override;
    void Hide() override;
    void SetText(std::string const& text) override;
    void SetCaptureState(CaptureState state) override;

    bool IsShown() const { return m_impl != nullptr; }
    // The stop item's text: a blank and the last text given.
    std::string const& GetText() const { return m_text; }
    CaptureState GetCaptureState() const { return m_state; }

    // The shown items, for the desktop's own checks and for tests; null when hidden or when the
    // other presentation is shown.
    QSystemTrayIcon* StopItem() const;
    QSystemTrayIcon* PauseResumeItem() const;
    QWidget* Strip() const;

    class Impl;

private:
    friend class Impl;
    void StopClicked() const;
    void PauseResumeClicked(CaptureState applied) const;

    std::unique_ptr<Impl> m_impl;
    CaptureState m_state;
    std::string m_text;
    Presentation m_presentation;
};
