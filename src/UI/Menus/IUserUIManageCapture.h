#pragma once

// The main window as the menu bar sees it.
class IUserUIManageCapture
{
public:
    // Starts choosing a capture area on the screen.
    virtual void OnSelectAreaPushButtonClicked() = 0;

protected:
    ~IUserUIManageCapture() {}
};
