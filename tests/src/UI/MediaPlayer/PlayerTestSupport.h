#pragma once

// What the player's tests share: controls by object name, a catcher for the file manager's folder
// URL, and the presets of the resources in a private copy.

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

#include "Settings/ConvertationSettingsController.h"
#include "sdk/gui/Utils.h"

template <class T>
T* Child(QObject* window, char const* name)
{
    return window->findChild<T*>(QString::fromLatin1(name));
}

// Catches what ExploreFile hands to the desktop when no file manager answers on the session bus.
class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    OpenedUrls() { QDesktopServices::setUrlHandler("file", this, "Open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler("file"); }
    std::vector<QUrl> urls;

public slots:
    void Open(QUrl const& url) { urls.push_back(url); }
};

// The standard presets and their order copied from the resources into a folder of the test, and a
// settings controller on them whose user presets live in the test's own data folder.
class PresetsFixture
{
public:
    PresetsFixture()
    {
        // The user presets go to a data folder of this fixture alone (tests run side by side).
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
        for (char const* name : {"Presets-utf8.json", "PresetsOrder-utf8.json"})
            QFile::copy(QString(VISTREL_SOURCE_DIR "/resources/") + name, m_folder.filePath(name));
    }
    std::string Folder() const { return Tolbek::Gui::QStringToUtf8(m_folder.path()); }
    QString StandardFile() const { return m_folder.filePath("Presets-utf8.json"); }
    // A new controller on the files as they are now (as after a restart).
    boost::shared_ptr<Tolbek::Vistrel::ConvertationSettingsController> Load() const
    {
        auto controller = boost::make_shared<Tolbek::Vistrel::ConvertationSettingsController>();
        controller->LoadSettings(Folder());
        return controller;
    }

private:
    QTemporaryDir m_data;
    QTemporaryDir m_folder;
};
