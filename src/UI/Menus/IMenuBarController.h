#pragma once

class IGeneralSettingsController;

// The menu bar as the main window sees it.
class IMenuBarController
{
public:
    // The menus of the bar, by their place in it.
    enum MainItem {
        MACOS_MENU = 0,    // the application menu
        FILE_MENU = 1,     // "Capture"
        EFFECTS_MENU = 2,
        WINDOW_MENU = 3,
        HELP_MENU = 4,
    };

    // Enables or disables the entry at position (separators counted) of the menu.
    virtual void SetEnabled(MainItem menu, int position, bool enabled) = 0;
    // Gives Start Recording and Stop Recording the start/stop hot key of the settings as shortcut.
    virtual void UpdateShortcuts(IGeneralSettingsController const& settings) = 0;

protected:
    ~IMenuBarController() {}
};
