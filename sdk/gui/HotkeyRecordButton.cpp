#include "sdk/gui/HotkeyRecordButton.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QX11Info>

#include <cstdint>

#include "host/x11/KeyGrabs.h"

namespace Tolbek {
namespace Gui {

namespace {

Qt::KeyboardModifiers const RECORDED_MODIFIERS =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// The modifier a modifier key itself stands for (none for the lock keys).
Qt::KeyboardModifiers ModifierOfKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
        return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return Qt::MetaModifier;
    default:
        return Qt::NoModifier;
    }
}

// The key as it is marked on the keyboard: with Shift held the event names the shifted symbol
// ("%" for Shift+5), while the combination is the key with its modifiers.
int KeyAsPressed(QKeyEvent const* event)
{
    int const key = event->key();
    if (!(event->modifiers() & Qt::ShiftModifier) || !QX11Info::isPlatformX11() || event->nativeScanCode() == 0)
        return key;
    uint32_t const base = host::x11::BaseKeysymOf(QX11Info::display(), uint8_t(event->nativeScanCode()));
    // Printable keys only: for them Qt's key code is the character, letters in upper case.
    if (base < 0x20 || base > 0x7e)
        return key;
    return QChar(char16_t(base)).toUpper().unicode();
}

}  // namespace

HotkeyRecordButton::HotkeyRecordButton(QWidget* parent) : QPushButton(parent)
{
    setCheckable(false);
    setAutoDefault(false);
    setDefault(false);
    connect(this, &QPushButton::clicked, this, &HotkeyRecordButton::OnClicked);
    ShowHotkey();
}

HotkeyRecordButton::~HotkeyRecordButton()
{
    if (m_recording)
        releaseKeyboard();
}

void HotkeyRecordButton::SetHotkey(QKeySequence const& sequence)
{
    if (m_recording)
        CancelRecording();
    m_hotkey = sequence;
    ShowHotkey();
}

bool HotkeyRecordButton::IsModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Mode_switch:
    case Qt::Key_unknown:
    case 0:
        return true;
    default:
        return false;
    }
}

void HotkeyRecordButton::OnClicked()
{
    if (m_recording)
        CancelRecording();
    else
        StartRecording();
}

void HotkeyRecordButton::StartRecording()
{
    if (m_recording)
        return;
    m_recording = true;
    setDown(true);
    setFocus(Qt::OtherFocusReason);
    grabKeyboard();
    ShowRecording(Qt::NoModifier);
}

void HotkeyRecordButton::CancelRecording()
{
    if (!m_recording)
        return;
    Finish();
    emit RecordingStoped();
}

void HotkeyRecordButton::Finish()
{
    m_recording = false;
    releaseKeyboard();
    setDown(false);
    ShowHotkey();
}

void HotkeyRecordButton::ShowHotkey()
{
    setText(m_hotkey.toString(QKeySequence::NativeText));
}

void HotkeyRecordButton::ShowRecording(Qt::KeyboardModifiers modifiers)
{
    if (modifiers & RECORDED_MODIFIERS)
        setText(QKeySequence(int(modifiers & RECORDED_MODIFIERS)).toString(QKeySequence::NativeText));
    else
        setText(tr("…"));
}

bool HotkeyRecordButton::event(QEvent* event)
{
    if (m_recording) {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // While recording every key belongs to the field: no shortcut of a window fires.
            event->accept();
            return true;
        case QEvent::KeyPress:
            // Tab and Backtab would move the focus before keyPressEvent sees them.
            keyPressEvent(static_cast<QKeyEvent*>(event));
            return true;
        case QEvent::KeyRelease:
            keyReleaseEvent(static_cast<QKeyEvent*>(event));
            return true;
        default:
            break;
        }
    }
    return QPushButton::event(event);
}

void HotkeyRecordButton::keyPressEvent(QKeyEvent* event)
{
    if (!m_recording) {
        QPushButton::keyPressEvent(event);
        return;
    }
    event->accept();
    int const key = KeyAsPressed(event);
    Qt::KeyboardModifiers const modifiers = (event->modifiers() | ModifierOfKey(key)) & RECORDED_MODIFIERS;
    if (IsModifierKey(key)) {
        ShowRecording(modifiers);
        emit RecordingHotkeyChanged(QKeySequence(int(modifiers)));
        return;
    }
    if (key == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        CancelRecording();
        return;
    }
    QKeySequence const recorded(key | int(modifiers));
    emit RecordingHotkeyChanged(recorded);
    QKeySequence const old = m_hotkey;
    m_hotkey = recorded;
    Finish();
    emit RecordingSuccessfully(old, recorded);
    emit RecordingStoped();
}

void HotkeyRecordButton::keyReleaseEvent(QKeyEvent* event)
{
    if (!m_recording) {
        QPushButton::keyReleaseEvent(event);
        return;
    }
    event->accept();
    // The modifiers still held after this release.
    ShowRecording((event->modifiers() & ~ModifierOfKey(event->key())) & RECORDED_MODIFIERS);
}

void HotkeyRecordButton::focusOutEvent(QFocusEvent* event)
{
    // A pop-up of the field's own window (a tool tip, a menu) takes no part in it.
    if (m_recording && event->reason() != Qt::PopupFocusReason)
        CancelRecording();
    QPushButton::focusOutEvent(event);
}

void HotkeyRecordButton::changeEvent(QEvent* event)
{
    // Key names are Qt's translated ones ("Strg" in German): they follow the interface language.
    if (event->type() == QEvent::LanguageChange) {
        if (m_recording)
            ShowRecording(Qt::NoModifier);
        else
            ShowHotkey();
    }
    QPushButton::changeEvent(event);
}

}  // namespace Gui
}  // namespace Tolbek
