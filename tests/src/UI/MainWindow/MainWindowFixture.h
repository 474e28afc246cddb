#pragma once

// A main window over the recording controller and settings provider, with its settings in a
// temporary store and an application folder whose standard sizes the test chooses.

#include <QComboBox>
#include <QDesktopServices>
#include <QMainWindow>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeAppController.h"
#include "FakeSettings.h"
#include "GuiTestEnvironment.h"
#include "sdk/gui/ISettingsManager.h"
#include "UI/MainWindow/VLMainWindow.h"
#include "UI/Menus/AbstractCaptureTrayMenu.h"

namespace Tolbek {
namespace Vistrel {
namespace Testing {

// Records what the main window writes into the status items.
class RecordingTrayMenu : public AbstractCaptureTrayMenu
{
public:
    void Show() override { calls.push_back("Show()"); }
    void Hide() override { calls.push_back("Hide()"); }
    void SetText(std::string const& text) override { texts.push_back(text); }
    void SetCaptureState(CaptureState state) override { calls.push_back("SetCaptureState(" + std::to_string(state) + ")"); }

    std::vector<std::string> calls;
    std::vector<std::string> texts;
};

// Catches the web pages the window opens while it lives.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    UrlRecorder()
    {
        QDesktopServices::setUrlHandler("https", this, "Open");
        QDesktopServices::setUrlHandler("http", this, "Open");
    }
    ~UrlRecorder() override
    {
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
    }
    std::vector<std::string> opened;

public slots:
    void Open(QUrl const& url) { opened.push_back(url.toString().toStdString()); }
};

class MainWindowTest : public ::testing::Test
{
protected:
    // The standard sizes of the test's application folder: 640x480 and 800x600, then 1280x720 and
    // 1920x1080 wide.
    MainWindowTest();
    ~MainWindowTest() override;

    // The window the application controller would build; kept in `window`.
    VLMainWindow& Create();
    // Writes the four saved-area keys.
    void SaveArea(int x, int y, int width, int height);
    // The settings store's integer.
    int Saved(std::string const& key, int fallback = -99) const;
    // The stored provider of a type and its "capture_area" (or "capture_area_global").
    Tolbek::Core::Property Provider(DeviceTypeId type) { return settingsProvider->providerByType(type); }
    static QRect Area(Tolbek::Core::Property const& provider, bool global = false);

    template <class T>
    T* Child(char const* name) const
    {
        T* child = window->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QComboBox* Presets() const { return Child<QComboBox>("presetComboBox"); }

    QTemporaryDir folder;
    FakeAppController controller;
    RecordingTrayMenu tray;
    boost::shared_ptr<FakeCaptureSourceSettingsProvider> settingsProvider;
    std::unique_ptr<VLMainWindow> window;
};

}  // namespace Testing
}  // namespace Vistrel
}  // namespace Tolbek
