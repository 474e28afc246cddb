#pragma once

#include <QKeySequence>
#include <QPushButton>

class QEvent;
class QFocusEvent;
class QKeyEvent;

namespace Tolbek {
namespace Gui {

// A field that shows a key combination and records a new one.
// A click starts recording and takes the keyboard. Every key press while recording emits
// RecordingHotkeyChanged with the combination held so far (modifiers alone while only modifiers are
// down). The first key that is no modifier ends the recording: the new combination is kept, then
// RecordingSuccessfully(old, new) and RecordingStoped() are emitted. Escape (without modifiers), a second
// click or losing the focus ends it with the combination unchanged and only RecordingStoped().
// Combinations without a modifier are accepted; whoever uses the button judges them.
class HotkeyRecordButton : public QPushButton
{
    Q_OBJECT
public:
    explicit HotkeyRecordButton(QWidget* parent = nullptr);
    ~HotkeyRecordButton() override;

    // Shows the sequence (in the system's notation, with the key names of the interface language,
    // also after it changes); a recording in progress ends unchanged first.
    void SetHotkey(QKeySequence const& sequence);
    QKeySequence GetHotkey() const { return m_hotkey; }

    bool IsRecording() const { return m_recording; }
    // Starts recording as a click does.
    void StartRecording();
    // Ends a recording in progress with the combination unchanged.
    void CancelRecording();

signals:
    void RecordingHotkeyChanged(QKeySequence const& sequence);
    void RecordingSuccessfully(QKeySequence const& oldSequence, QKeySequence const& newSequence);
    void RecordingStoped();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void OnClicked();

private:
    void Finish();
    void ShowHotkey();
    void ShowRecording(Qt::KeyboardModifiers modifiers);
    static bool IsModifierKey(int key);

    QKeySequence m_hotkey;
    bool m_recording = false;
};

}  // namespace Gui
}  // namespace Tolbek
