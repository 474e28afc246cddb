#pragma once

// What the main window shows; set by the application controller.
enum MainWindowMode {
    MAIN_WINDOW_MODE_IDLE = 0,       // the set-up panel
    MAIN_WINDOW_MODE_COUNTDOWN = 1,  // the recording panel, controls disabled, before the capture runs
    MAIN_WINDOW_MODE_CAPTURING = 2,  // the recording panel while the capture runs
};
