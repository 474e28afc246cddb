#pragma once

#include <boost/function.hpp>

#include <string>

// The status items shown while a recording runs: a stop item with the running duration and a
// pause/resume item. A click reaches the rest of the program only through the three callbacks.
class AbstractCaptureTrayMenu
{
public:
    enum CaptureState {
        RECORDING = 0,  // the second item offers pause
        PAUSED = 1,     // the second item offers resume
    };

    boost::function<void()> m_stopCallback;
    boost::function<void()> m_pauseCallback;
    boost::function<void()> m_resumeCallback;

    virtual ~AbstractCaptureTrayMenu() {}

    virtual void Show() = 0;
    virtual void Hide() = 0;
    // The stop item's text (UTF-8); kept while hidden.
    virtual void SetText(std::string const& text) = 0;
    // Kept while hidden; applied at the next Show.
    virtual void SetCaptureState(CaptureState state) = 0;
};
