/*
 * Loads the program's settings into a dialog, lets the user edit them and stores them on OK. The
 * constructor fills the lists once and connects the signals; showing the dialog reloads its
 * fields, so edits of a cancelled show do not come back. The handlers in between change only
 * widgets and the remembered hot key marks, and the OK button tests folder and hot keys before
 * applySettings writes everything back. The language is the exception: it is switched and stored
 * as soon as it is picked. The row numbers of the frame size and audio quality lists double as the
 * stored ids.
 */
#include "UI/SettingsDialog/SettingsDialog.h"

#include "ui_SettingsDialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLocale>
#include <QMainWindow>
#include <QScreen>
#include <QShowEvent>
#include <QSpinBox>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStyle>

#include <boost/throw_exception.hpp>
#include <glog/logging.h>

#include <algorithm>
#include <stdexcept>

#include "ApplicationController/IVistrelAppController.h"
#include "Settings/GeneralSettingsController.h"
#include "Settings/IGeneralSettingsController.h"
#include "Settings/OfferedValues.h"
#include "UI/MainWindow/GlobalHotkeyManager.h"
#include "UI/Menus/MainMenuBar.h"
#include "sdk/core/Exception.h"
#include "sdk/gui/Application.h"
#include "sdk/gui/DialogPresenter.h"
#include "sdk/gui/Dialogs.h"
#include "sdk/gui/GlobalHotkeyManager.h"
#include "sdk/gui/HotkeyRecordButton.h"
#include "sdk/gui/ISettingsManager.h"
#include "sdk/gui/LocalizationManager.h"
#include "sdk/gui/LookAndFeelManager.h"
#include "sdk/gui/Utils.h"
#include "sdk/gui/WindowHelpers.h"
#include "sdk/media/CoreManager.h"

using namespace Tolbek::Vistrel;

namespace {

// The settings key of the interface language; read at start-up (default "unknown").
const std::string LOCALE_KEY = "locale";

// Item data of the codec list: the VideoCodecId.
const int CODEC_ROLE = Qt::UserRole + 1;

// The modifiers a hot key must carry at least one of (Shift, Control, Alt, Meta; not the keypad).
const int HOTKEY_MODIFIER_MASK = 0x1e000000;

// The text of an output frame size's row in the current language.
QString FrameSizeText(OfferedFrameSize const& size)
{
    // The context is the dialog's class name, so these table texts share the translations of the
    // dialog's own strings.
    return size.translated ? QCoreApplication::translate("SettingsDialog", size.text) : QString::fromUtf8(size.text);
}

[[noreturn]] void ThrowInvalidController()
{
    BOOST_THROW_EXCEPTION(Tolbek::AddStack(std::logic_error("Invalid application controller")));
}

[[noreturn]] void ThrowNoCodec()
{
    BOOST_THROW_EXCEPTION(Tolbek::AddStack(std::logic_error("Not found configuration for video codec")));
}

// The display name of a language: the core's message domain translates the locale code to it. A code
// the domain has no name for shows the language's own name as the system knows it.
QString LanguageName(std::string const& code)
{
    Tolbek::Core::LocalizationManager& localization = Tolbek::Core::GetLocalizationManager();
    QString const codeText = Tolbek::Gui::Utf8ToQString(code);
    QString name = localization.Translate(Tolbek::Core::CoreManager::MESSAGE_DOMAIN, code.c_str());
    // An empty result and the bare code handed back both count as having no name.
    if (!name.isEmpty() && name != codeText)
        return name;
    QLocale const locale(codeText);
    if (locale.language() == QLocale::English && !codeText.contains('_'))
        return QStringLiteral("English");  // the system would name a country's English
    name = locale.nativeLanguageName();
    // QLocale turns a code it does not know into the C locale, whose name would tell the user
    // nothing; the code itself is shown then.
    if (name.isEmpty() || locale.language() == QLocale::C)
        return codeText;
    // Many languages write their own name in lower case; "français" becomes "Français", so that
    // the list looks uniform.
    return name.left(1).toUpper() + name.mid(1);
}

}  // namespace

SettingsDialog::SettingsDialog(boost::shared_ptr<IGeneralSettingsController> generalSettings,
                               boost::shared_ptr<Tolbek::Gui::LookAndFeelManager> lookAndFeel,
                               IVistrelAppController* controller, QWidget* parent)
    : QDialog(parent),
      m_ui(new Ui_SettingsDialog),
      m_generalSettings(generalSettings),
      m_lookAndFeel(lookAndFeel),
      m_controller(controller)
{
    // The destructor does not run for an object whose constructor throws, so the form is freed by
    // hand before each throw here.
    if (!m_controller) {
        delete m_ui;
        m_ui = nullptr;
        ThrowInvalidController();
    }

    m_ui->setupUi(this);
    m_ui->labelInvalidHotkeyCombination->hide();
    // The dialog filters its own events. This comes after setupUi because eventFilter reaches for
    // the combo boxes, which must exist by then.
    installEventFilter(this);
    // Without a look that draws the folder button, it shows the desktop's folder icon.
    m_ui->changeSaveDirectoryPushButton->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));

    // The codec id is kept under a role of its own on a model item, so the list has to have the
    // standard item model that a combo box creates by default.
    QStandardItemModel* codecs = qobject_cast<QStandardItemModel*>(m_ui->videoCodecComboBox->model());
    if (!codecs) {
        delete m_ui;
        m_ui = nullptr;
        BOOST_THROW_EXCEPTION(Tolbek::AddStack(std::logic_error("Invalid videoCodecComboBox")));
    }
    QStandardItem* h264 = new QStandardItem(tr("H.264"));
    h264->setData(int(VIDEO_CODEC_H264), CODEC_ROLE);
    // The model takes ownership of the item.
    codecs->appendRow(h264);

    m_ui->languageComboBox->clear();
    if (m_lookAndFeel) {
        std::string const current = m_lookAndFeel->GetCurrentLocale();
        // The list is filled and the current language selected before currentIndexChanged is
        // connected further down. Otherwise filling the list would already run onLanguageChanged,
        // which switches and stores a language.
        for (std::string const& code : m_lookAndFeel->GetAvailableLocales()) {
            m_ui->languageComboBox->addItem(LanguageName(code), Tolbek::Gui::Utf8ToQString(code));
            if (code == current)
                m_ui->languageComboBox->setCurrentIndex(m_ui->languageComboBox->count() - 1);
        }
    }

    // Although hidden, the box is still set by restoreSettings and read by applySettings, so it
    // carries the stored value through an OK unchanged.
    m_ui->useYUVCheckBox->hide();

    // The frame rates and output frame sizes offered, as the general settings read them back.
    for (int const rate : OFFERED_FRAME_RATES)
        m_ui->frameRateComboBox->addItem(QString::number(rate));
    // The rows follow the table's order, and the rest of the dialog uses a row number as the frame
    // size id. An entry added to the table must therefore stand at the position its id gives.
    for (OfferedFrameSize const& size : OFFERED_FRAME_SIZES)
        m_ui->frameSizeComboBox->addItem(FrameSizeText(size));
    // The range is set before the value: a new spin box accepts only 0 to 99 and would cut a
    // larger default down to 99.
    for (QSpinBox* side : {m_ui->widthFrameSpinBox, m_ui->heightFrameSpinBox})
        side->setRange(MIN_FRAME_SIDE, MAX_FRAME_SIDE);
    m_ui->widthFrameSpinBox->setValue(GeneralSettingsController::defaultFrameWidth);
    m_ui->heightFrameSpinBox->setValue(GeneralSettingsController::defaultFrameHeight);

    connect(m_ui->languageComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SettingsDialog::onLanguageChanged);
    connect(m_ui->changeSaveDirectoryPushButton, &QPushButton::clicked, this,
            &SettingsDialog::onChangeSaveDirectoryPushButtonClicked);
    for (Tolbek::Gui::HotkeyRecordButton* field : {m_ui->hotkeyStartStopCapture, m_ui->hotkeyPauseResumeCapture}) {
        connect(field, &Tolbek::Gui::HotkeyRecordButton::RecordingSuccessfully, this, &SettingsDialog::onHotkeyChanged);
        connect(field, &Tolbek::Gui::HotkeyRecordButton::RecordingHotkeyChanged, this,
                &SettingsDialog::analyseRecordingKeySequence);
        connect(field, &Tolbek::Gui::HotkeyRecordButton::RecordingStoped, this, &SettingsDialog::onRecordingStopped);
    }
    connect(m_ui->hotkeysResetDefaultSettings, &QPushButton::clicked, this, &SettingsDialog::resetDefaultHotkey);
    // The activated signal comes only from a choice by the user, not from setCurrentIndex. Code
    // that selects a row must call onFrameSizeComboBoxChanged itself when it wants the spin boxes
    // to follow.
    connect(m_ui->frameSizeComboBox, QOverload<int>::of(&QComboBox::activated), this,
            &SettingsDialog::onFrameSizeComboBoxChanged);
    connectFrameSpinBoxes(true);
    connect(m_ui->okPushButton, &QPushButton::clicked, this, &SettingsDialog::onOkButtonClicked);
    connect(m_ui->cancelPushButton, &QPushButton::clicked, this, &QWidget::close);
}

SettingsDialog::~SettingsDialog()
{
    delete m_ui;
}

bool SettingsDialog::IsValidHotkey(QKeySequence const& sequence)
{
    // Exactly one key stroke is accepted; the count is tested first, so an empty sequence never
    // reaches sequence[0]. Ctrl+R is 0x04000052 and keeps 0x04000000 under the mask, so it passes.
    // F5 is 0x01000034 and leaves 0, so it is refused.
    return sequence.count() == 1 && (sequence[0] & HOTKEY_MODIFIER_MASK) != 0;
}

// Calls must alternate between true and false: a second connect without a disconnect would add a
// second connection, and the slot would run twice for each change.
void SettingsDialog::connectFrameSpinBoxes(bool connected)
{
    for (QSpinBox* box : {m_ui->widthFrameSpinBox, m_ui->heightFrameSpinBox}) {
        if (connected)
            connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, &SettingsDialog::onFrameSpinBoxValueChanged);
        else
            disconnect(box, QOverload<int>::of(&QSpinBox::valueChanged), this,
                       &SettingsDialog::onFrameSpinBoxValueChanged);
    }
}

void SettingsDialog::showEvent(QShowEvent* event)
{
    // A spontaneous show event comes from the window system, for example when a minimized window
    // is restored; the window then keeps the place the user gave it.
    if (!event->spontaneous())
        centreOnOpeningWindow();
    Tolbek::Gui::disableWidgetZoomButton(winId());
    // The fields are loaded first, because the collision check and the label both judge the hot
    // keys the fields hold at that moment.
    restoreSettings();
    checkHotkeysCollision();
    updateInvalidHotkeyLabel();
    QDialog::showEvent(event);
}

void SettingsDialog::centreOnOpeningWindow()
{
    // A dialog opens over the window it was asked from (the main window or the player), as a child
    // dialog would; this one has no parent, so it is placed here, before the window manager maps it.
    QWidget* anchor = QApplication::activeWindow();
    // Without a usable active window, the first visible main window takes its place. If there is
    // none either, the dialog is not moved.
    if (!anchor || anchor == this || !anchor->isVisible()) {
        anchor = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window != this && window->isVisible() && qobject_cast<QMainWindow*>(window)) {
                anchor = window;
                break;
            }
        }
    }
    if (!anchor)
        return;
    QRect placed(QPoint(), size());
    placed.moveCenter(anchor->geometry().center());
    // Kept on the anchor's screen, title bar included.
    QScreen const* screen = anchor->screen();
    if (screen) {
        QRect const room = screen->availableGeometry();
        // The title bar's height is measured on the anchor, since this dialog is not mapped yet
        // and has no frame of its own. An anchor without a frame gives 0.
        int const titleBar = std::max(0, anchor->geometry().top() - anchor->frameGeometry().top());
        // QRect::right() is the last column inside, hence the + 1. On a screen with columns 0 to
        // 1919, a dialog 600 wide wanting left 1500 goes to 1920 - 600 = 1320. The outer max is
        // applied last, so a dialog wider than the screen keeps its left edge visible.
        placed.moveLeft(std::max(room.left(), std::min(placed.left(), room.right() + 1 - placed.width())));
        // The same for the height, but setGeometry places the area below the title bar, so the top
        // stays at least one title bar below the screen's upper edge.
        placed.moveTop(std::max(room.top() + titleBar, std::min(placed.top(), room.bottom() + 1 - placed.height())));
    }
    setGeometry(placed);
}

// An open list is a window of its own and would stay behind when the dialog moves or changes size,
// so every list is closed then and on a press on the title bar. The event itself is passed on and
// not swallowed.
bool SettingsDialog::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::NonClientAreaMouseButtonPress:
        for (QComboBox* box : {m_ui->languageComboBox, m_ui->saveDirectoryComboBox, m_ui->videoCodecComboBox,
                               m_ui->frameRateComboBox, m_ui->frameSizeComboBox, m_ui->audioQualityComboBox})
            box->hidePopup();
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void SettingsDialog::changeEvent(QEvent* event)
{
    if (event->type() != QEvent::LanguageChange) {
        QWidget::changeEvent(event);
        return;
    }
    // Both selections are remembered and set again after the texts are replaced, so that a change
    // of language cannot alter what the user has chosen.
    int const frameSize = m_ui->frameSizeComboBox->currentIndex();
    int const audioQuality = m_ui->audioQualityComboBox->currentIndex();
    m_ui->retranslateUi(this);
    // These rows were added in code from the table, so retranslateUi does not know them.
    translateFrameSizes();
    m_ui->frameSizeComboBox->setCurrentIndex(frameSize);
    m_ui->audioQualityComboBox->setCurrentIndex(audioQuality);
    // The collision marks keep their state; their tool tips follow the language.
    markHotkeyField(m_ui->hotkeyStartStopCapture, m_startStopMark);
    markHotkeyField(m_ui->hotkeyPauseResumeCapture, m_pauseResumeMark);
}

// Runs at each show and overwrites every field with the stored value; this is what discards edits
// that were not confirmed.
void SettingsDialog::restoreSettings()
{
    QString const defaultFolder = m_generalSettings->GetDefaultProjectsFolderPath();
    QString const storedFolder = m_generalSettings->GetProjectsFolderPath();
    QComboBox* folders = m_ui->saveDirectoryComboBox;
    folders->clear();
    folders->addItem(Tolbek::Gui::IconForFile(defaultFolder), defaultFolder, defaultFolder);
    if (storedFolder != defaultFolder) {
        // Row 0 is the default folder, row 1 the separator and row 2 the stored folder, hence the
        // index 2. When both folders are the same, the list has one row, which the combo box
        // selects by itself.
        folders->insertSeparator(1);
        folders->addItem(Tolbek::Gui::IconForFile(storedFolder), storedFolder, storedFolder);
        folders->setCurrentIndex(2);
    }

    m_ui->autoUpdateCheckCheckBox->setChecked(m_generalSettings->IsAutoUpdateCheckEnabled());
    m_ui->sendStatisticsCheckBox->setChecked(m_generalSettings->IsAllowSendStatistics());

    if (!m_controller)
        ThrowInvalidController();
    GlobalHotkeyManager& hotkeys = m_controller->GetGlobalHotkeyManager();
    m_ui->hotkeyStartStopCapture->SetHotkey(hotkeys.GetStartStopKeySequence());
    m_ui->hotkeyPauseResumeCapture->SetHotkey(hotkeys.GetPauseResumeKeySequence());

    QComboBox* codecs = m_ui->videoCodecComboBox;
    int codecIndex = -1;
    for (int i = 0; i < codecs->count() && codecIndex < 0; ++i) {
        if (codecs->itemData(i, CODEC_ROLE).toInt() == int(m_generalSettings->GetVideoCodecId()))
            codecIndex = i;
    }
    // A stored codec that the list does not offer falls back to the first row; only an empty list
    // is an error.
    if (codecIndex < 0) {
        if (codecs->count() == 0)
            ThrowNoCodec();
        codecIndex = 0;
    }
    codecs->setCurrentIndex(codecIndex);

    m_ui->useYUVCheckBox->setChecked(m_generalSettings->IsUseYUV());

    // A stored rate none of the items shows (truncated to whole frames) shows the default rate, not
    // whatever an earlier, cancelled show left in the list.
    QComboBox* rates = m_ui->frameRateComboBox;
    auto selectRate = [rates](int rate) {
        for (int i = rates->count() - 1; i >= 0; --i) {
            bool number = false;
            // toInt gives 0 for text that is no number, so the flag is tested as well; otherwise a
            // rate of 0 would match such a row.
            if (rates->itemText(i).toInt(&number, 10) == rate && number) {
                rates->setCurrentIndex(i);
                return true;
            }
        }
        return false;
    };
    double const storedRate = m_generalSettings->GetFrameRate();
    // Converting a double outside the range of int is undefined, so the range is tested before the
    // cast. NaN fails both comparisons and ends at the default too. A rate of 29.97 passes and is
    // looked up as 29.
    bool const rateRepresentable = storedRate > -2147483648.0 && storedRate < 2147483648.0;
    if (!rateRepresentable || !selectRate(int(storedRate)))
        selectRate(int(IGeneralSettingsController::defaultFrameRate));

    // Sizes the spin boxes cannot hold, and ids outside their sets, show their defaults.
    auto sizeOrDefault = [](QSpinBox* box, int value, int defaultValue) {
        // setValue alone would clamp: a stored width above the maximum would show the maximum
        // instead of the default.
        return (value >= box->minimum() && value <= box->maximum()) ? value : defaultValue;
    };
    // The spin boxes are set before the size list. Their valueChanged is connected here and moves
    // the list to the custom row, which the stored id then overrides; in the other order the
    // stored choice would be lost.
    m_ui->widthFrameSpinBox->setValue(sizeOrDefault(m_ui->widthFrameSpinBox, m_generalSettings->GetFrameWidth(),
                                                    GeneralSettingsController::defaultFrameWidth));
    m_ui->heightFrameSpinBox->setValue(sizeOrDefault(m_ui->heightFrameSpinBox, m_generalSettings->GetFrameHeight(),
                                                     GeneralSettingsController::defaultFrameHeight));

    int frameSize = int(m_generalSettings->GetFrameSizeId());
    if (frameSize < 0 || frameSize >= m_ui->frameSizeComboBox->count())
        frameSize = IGeneralSettingsController::defaultFrameSize;
    m_ui->frameSizeComboBox->setCurrentIndex(frameSize);
    // Called by hand because setCurrentIndex does not emit activated. It puts a preset's own width
    // and height into the spin boxes and shows or hides their frame.
    onFrameSizeComboBoxChanged(frameSize);

    int audioQuality = int(m_generalSettings->GetAudioQualityId());
    if (audioQuality < 0 || audioQuality >= m_ui->audioQualityComboBox->count())
        audioQuality = IGeneralSettingsController::defaultAudioQuality;
    m_ui->audioQualityComboBox->setCurrentIndex(audioQuality);
}

// Takes effect at once, without waiting for OK, and Cancel does not undo it. The index is -1 when
// the list has no selection.
void SettingsDialog::onLanguageChanged(int langIndex)
{
    if (langIndex < 0 || !m_lookAndFeel)
        return;
    std::string const locale = Tolbek::Gui::QStringToUtf8(m_ui->languageComboBox->itemData(langIndex).toString());
    // The catalogues' LanguageChange re-translates the dialog (changeEvent).
    m_lookAndFeel->Select(locale, m_lookAndFeel->GetCurrentLook());
    Tolbek::Gui::Application* application = Tolbek::Gui::Application::Instance();
    // The language has already been switched at this point; without a settings manager it is only
    // not remembered.
    if (!application || !application->GetSettingsManager()) {
        LOG(ERROR) << "The interface language " << locale << " cannot be stored: there is no settings manager";
        return;
    }
    application->GetSettingsManager()->SetString(LOCALE_KEY, locale);
}

void SettingsDialog::onChangeSaveDirectoryPushButtonClicked()
{
    QComboBox* folders = m_ui->saveDirectoryComboBox;
    QString const start = folders->currentData().toString();
    QString folder =
        Tolbek::Gui::GetExistingDirectory(this, tr("Select capture folder"), start, QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    // Folders are compared as plain text, so a picked folder gets a closing slash before the
    // search: "/home/me/Videos" becomes "/home/me/Videos/". A folder already listed is then
    // selected rather than added twice.
    if (!folder.endsWith('/'))
        folder += '/';
    int const existing = folders->findData(folder);
    if (existing >= 0) {
        folders->setCurrentIndex(existing);
        return;
    }
    folders->addItem(Tolbek::Gui::IconForFile(folder), folder, folder);
    folders->setCurrentIndex(folders->count() - 1);
}

void SettingsDialog::onHotkeyChanged()
{
    checkHotkeysCollision();
}

void SettingsDialog::resetDefaultHotkey()
{
    // Only the fields change here; the hot keys in use stay as they are until OK. The portable
    // form is read the same way in every interface language.
    m_ui->hotkeyStartStopCapture->SetHotkey(
        QKeySequence::fromString(m_generalSettings->GetGlobalHotkeyStartStopCapture(), QKeySequence::PortableText));
    m_ui->hotkeyPauseResumeCapture->SetHotkey(
        QKeySequence::fromString(m_generalSettings->GetGlobalHotkeyPauseResumeCapture(), QKeySequence::PortableText));
    checkHotkeysCollision();
    updateInvalidHotkeyLabel();
}

void SettingsDialog::analyseRecordingKeySequence(QKeySequence const& keySequence)
{
    // While keys are being recorded, only the sequence just typed is judged. Once recording stops,
    // updateInvalidHotkeyLabel judges both fields again.
    m_ui->labelInvalidHotkeyCombination->setVisible(!IsValidHotkey(keySequence));
}

void SettingsDialog::onRecordingStopped()
{
    // The label stays while a field holds a combination that cannot be used, so that the user sees why
    // OK refuses.
    updateInvalidHotkeyLabel();
}

bool SettingsDialog::hotkeysValid() const
{
    return IsValidHotkey(m_ui->hotkeyStartStopCapture->GetHotkey()) &&
           IsValidHotkey(m_ui->hotkeyPauseResumeCapture->GetHotkey());
}

void SettingsDialog::updateInvalidHotkeyLabel()
{
    m_ui->labelInvalidHotkeyCombination->setVisible(!hotkeysValid());
}

void SettingsDialog::onFrameSizeComboBoxChanged(int sizeType)
{
    // The spin boxes are disconnected while they are filled: their slot would otherwise take the
    // new numbers for typed ones and move the list to the custom row.
    connectFrameSpinBoxes(false);
    bool showSize = sizeType > FRAME_SIZE_QUARTER;
    for (OfferedFrameSize const& size : OFFERED_FRAME_SIZES) {
        // An entry without a width of its own leaves the numbers in the spin boxes as they are.
        if (size.id == sizeType && size.width > 0) {
            m_ui->widthFrameSpinBox->setValue(size.width);
            m_ui->heightFrameSpinBox->setValue(size.height);
        }
    }
    m_ui->outputMetricsFrame->setVisible(showSize);
    connectFrameSpinBoxes(true);
}

void SettingsDialog::translateFrameSizes()
{
    // The id is used as the row number, which holds as long as the table is in id order.
    for (OfferedFrameSize const& size : OFFERED_FRAME_SIZES)
        m_ui->frameSizeComboBox->setItemText(int(size.id), FrameSizeText(size));
}

void SettingsDialog::onFrameSpinBoxValueChanged(int)
{
    // A number changed in a spin box no longer belongs to a preset. setCurrentIndex emits no
    // activated, so onFrameSizeComboBoxChanged does not run and the typed number stays.
    m_ui->frameSizeComboBox->setCurrentIndex(FRAME_SIZE_CUSTOM);
}

QString SettingsDialog::appCollisionText()
{
    return tr("The key combination you have entered is already used as a Tolbek Vistrel shortcut. Please choose a "
              "different combination.");
}

void SettingsDialog::markHotkeyField(Tolbek::Gui::HotkeyRecordButton* field, HotkeyMark mark)
{
    switch (mark) {
    case MARK_APP_COLLISION:
        field->setProperty("SubStyle", QStringLiteral("AppCollision"));
        field->setToolTip(appCollisionText());
        break;
    case MARK_SYSTEM_COLLISION:
        field->setProperty("SubStyle", QStringLiteral("SystemCollision"));
        field->setToolTip(tr("The key combination you have entered is already used as a system shortcut. Please "
                             "choose a different combination."));
        break;
    case MARK_NONE:
        field->setProperty("SubStyle", QString());
        field->setToolTip(QString());
        break;
    // The field keeps the property and tool tip it had before.
    case MARK_OTHER:
        break;
    }
    // A style sheet does not re-evaluate its property selectors when a dynamic property changes;
    // taking the style off and putting it on again makes the new SubStyle visible.
    style()->unpolish(field);
    style()->polish(field);
    field->update();
}

// Works out a mark for each field and the two flags that OK reads. It has to run after every
// change of a hot key field, because onOkButtonClicked relies on these flags and does not check
// again.
void SettingsDialog::checkHotkeysCollision()
{
    QKeySequence const startStop = m_ui->hotkeyStartStopCapture->GetHotkey();
    QKeySequence const pauseResume = m_ui->hotkeyPauseResumeCapture->GetHotkey();
    m_systemCollision = false;
    m_appCollision = false;
    if (!m_controller)
        ThrowInvalidController();
    GlobalHotkeyManager::CollisionMap const collisions =
        m_controller->GetGlobalHotkeyManager().CheckCollision(startStop, pauseResume);

    // One combination for both hot keys would do both at once: both fields collide with each other.
    bool const same = !startStop.isEmpty() && startStop == pauseResume;
    auto markOf = [&](QKeySequence const& sequence) {
        // The same goes for a combination the program's menus use: their shortcut would never fire.
        if (same || MainMenuBar::IsApplicationShortcut(sequence))
            return MARK_APP_COLLISION;
        // The map holds only combinations that collide; one that is not found is free.
        auto found = collisions.find(sequence);
        if (found == collisions.end())
            return MARK_NONE;
        switch (found->second) {
        case Tolbek::Gui::GlobalHotkeyManager::COLLISION_OWN:
            return MARK_APP_COLLISION;
        case Tolbek::Gui::GlobalHotkeyManager::COLLISION_SYSTEM:
            return MARK_SYSTEM_COLLISION;
        }
        // A collision of another kind sets neither flag, so it does not hold up OK.
        return MARK_OTHER;
    };
    // The marks are kept in members because changeEvent needs them to rebuild the tool tips in a
    // new language without a new check.
    m_startStopMark = markOf(startStop);
    m_pauseResumeMark = markOf(pauseResume);
    for (HotkeyMark mark : {m_startStopMark, m_pauseResumeMark}) {
        m_appCollision = m_appCollision || mark == MARK_APP_COLLISION;
        m_systemCollision = m_systemCollision || mark == MARK_SYSTEM_COLLISION;
    }
    markHotkeyField(m_ui->hotkeyStartStopCapture, m_startStopMark);
    markHotkeyField(m_ui->hotkeyPauseResumeCapture, m_pauseResumeMark);
}

bool SettingsDialog::checkPathAndAnnoyUserIfInvalid(std::string const& path, QWidget* parent)
{
    QString reason;
    if (Tolbek::Gui::Application::IsThisPathValid(Tolbek::Gui::Utf8ToQString(path), &reason))
        return true;
    // The dialog is the alert's parent: a parentless box can open below the modal dialog.
    Tolbek::Gui::AlertBox box(0, QString(), reason, QMessageBox::Ok, parent,
                              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.exec();
    return false;
}

// The tests run from folder to hot keys, and each failure returns with the dialog still open and
// nothing stored. Only a collision with a system shortcut can be overridden by the user.
void SettingsDialog::onOkButtonClicked()
{
    std::string const folder = Tolbek::Gui::QStringToUtf8(m_ui->saveDirectoryComboBox->currentData().toString());
    if (!checkPathAndAnnoyUserIfInvalid(folder, this))
        return;

    // A combination without a modifier would take that key from every application.
    if (!hotkeysValid()) {
        m_ui->labelInvalidHotkeyCombination->show();
        Tolbek::Gui::AlertBox box(0, QString(), m_ui->labelInvalidHotkeyCombination->text(), QMessageBox::Ok, this);
        box.exec();
        return;
    }

    // Tested before the system collision: if one field collides with the program and the other
    // with the system, OK is refused without offering Continue.
    if (m_appCollision) {
        Tolbek::Gui::AlertBox box(0, QString(), appCollisionText(), QMessageBox::Ok, this);
        box.exec();
        return;
    }

    if (m_systemCollision) {
        Tolbek::Gui::AlertBox box(
            0, QString(),
            tr("You have set a custom keyboard shortcut that is already registered as a system shortcut and cannot "
               "be used. Click Change Shortcuts to set a different shortcut. If you click Continue, the custom "
               "shortcut will be inactive."),
            QMessageBox::Ok | QMessageBox::Cancel, this);
        // The buttons carry the names the text speaks of.
        box.button(QMessageBox::Ok)->setText(tr("Continue"));
        box.button(QMessageBox::Cancel)->setText(tr("Change Shortcuts"));
        // Any answer but Continue leads back to the dialog.
        if (box.exec() != QMessageBox::Ok)
            return;
    }

    applySettings();
    close();
}

// Writes every field to its owner: the hot keys go to the hot key manager, the rest to the general
// settings. The language is not among them, as onLanguageChanged has stored it already.
void SettingsDialog::applySettings()
{
    m_generalSettings->SetProjectsFolderPath(m_ui->saveDirectoryComboBox->currentData().toString());
    m_generalSettings->SetAutoUpdateCheckEnabled(m_ui->autoUpdateCheckCheckBox->isChecked());
    m_generalSettings->SetAllowSendStatistics(m_ui->sendStatisticsCheckBox->isChecked());

    if (!m_controller)
        ThrowInvalidController();
    GlobalHotkeyManager& hotkeys = m_controller->GetGlobalHotkeyManager();
    hotkeys.SetStartStopKeySequence(m_ui->hotkeyStartStopCapture->GetHotkey());
    hotkeys.SetPauseResumeKeySequence(m_ui->hotkeyPauseResumeCapture->GetHotkey());

    QComboBox* codecs = m_ui->videoCodecComboBox;
    if (codecs->count() == 0)
        ThrowNoCodec();
    // With no row selected the index is -1; the first codec is stored then.
    int codecIndex = codecs->currentIndex();
    if (codecIndex < 0 || codecIndex >= codecs->count())
        codecIndex = 0;
    m_generalSettings->SetVideoCodecId(VideoCodecId(codecs->itemData(codecIndex, CODEC_ROLE).toInt()));

    m_generalSettings->SetUseYUV(m_ui->useYUVCheckBox->isChecked());
    m_generalSettings->SetFrameRate(double(m_ui->frameRateComboBox->currentText().toInt(nullptr, 10)));
    // The row number is stored as the id, the reverse of what restoreSettings does. Width and
    // height are stored for presets too, taken from the spin boxes.
    m_generalSettings->SetFrameSizeId(FrameSizeId(m_ui->frameSizeComboBox->currentIndex()));
    m_generalSettings->SetFrameWidth(m_ui->widthFrameSpinBox->value());
    m_generalSettings->SetFrameHeight(m_ui->heightFrameSpinBox->value());
    m_generalSettings->SetAudioQualityId(AudioQualityId(m_ui->audioQualityComboBox->currentIndex()));
}
