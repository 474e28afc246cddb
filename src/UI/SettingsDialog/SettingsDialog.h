#pragma once

#include <QDialog>
#include <QKeySequence>
#include <QString>

#include <boost/shared_ptr.hpp>

#include <string>

class IGeneralSettingsController;
class QEvent;
class QShowEvent;
class QWidget;
class Ui_SettingsDialog;

namespace Tolbek {
namespace Gui {
class HotkeyRecordButton;
class LookAndFeelManager;
}
namespace Vistrel {
class IVistrelAppController;
}
}  // namespace Tolbek

// The preferences of the program: projects folder, interface language, update checks, usage
// statistics, the two global hot keys, the video codec, frame rate and output size, the audio quality.
// Every show reloads the controls from the settings; OK checks the folder and the hot keys and only
// then writes every setting; Cancel and the close button write nothing. A language is applied and
// stored the moment it is chosen.
class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    // A null controller throws std::logic_error "Invalid application controller".
    SettingsDialog(boost::shared_ptr<IGeneralSettingsController> generalSettings,
                   boost::shared_ptr<Tolbek::Gui::LookAndFeelManager> lookAndFeel,
                   Tolbek::Vistrel::IVistrelAppController* controller, QWidget* parent = nullptr);
    ~SettingsDialog() override;

    // Whether a hot-key sequence may be used: exactly one key combination carrying at least one of
    // Shift, Control, Alt and Meta.
    static bool IsValidHotkey(QKeySequence const& sequence);

private slots:
    void onLanguageChanged(int langIndex);
    void onChangeSaveDirectoryPushButtonClicked();
    void onHotkeyChanged();
    void resetDefaultHotkey();
    void analyseRecordingKeySequence(QKeySequence const& keySequence);
    void onFrameSizeComboBoxChanged(int sizeType);
    void onFrameSpinBoxValueChanged(int value);
    void onOkButtonClicked();
    void onRecordingStopped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // What the last collision check found for one hot-key field.
    enum HotkeyMark { MARK_NONE, MARK_APP_COLLISION, MARK_SYSTEM_COLLISION, MARK_OTHER };

    void restoreSettings();
    void applySettings();
    void checkHotkeysCollision();
    void markHotkeyField(Tolbek::Gui::HotkeyRecordButton* field, HotkeyMark mark);
    // Centres the dialog on the window it is opened from (the active one, else the main window).
    void centreOnOpeningWindow();
    void updateInvalidHotkeyLabel();
    bool hotkeysValid() const;
    void connectFrameSpinBoxes(bool connected);
    // The output frame sizes' rows in the current language.
    void translateFrameSizes();
    static QString appCollisionText();
    static bool checkPathAndAnnoyUserIfInvalid(std::string const& path, QWidget* parent);

    Ui_SettingsDialog* m_ui;
    boost::shared_ptr<IGeneralSettingsController> m_generalSettings;
    boost::shared_ptr<Tolbek::Gui::LookAndFeelManager> m_lookAndFeel;
    Tolbek::Vistrel::IVistrelAppController* m_controller;
    bool m_systemCollision = false;
    bool m_appCollision = false;
    HotkeyMark m_startStopMark = MARK_NONE;
    HotkeyMark m_pauseResumeMark = MARK_NONE;
};
