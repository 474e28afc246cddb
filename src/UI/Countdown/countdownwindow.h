#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

class ICountdownNotificationHandler;
class IGeneralSettingsController;
class Ui_CountdownWindow;

// The translucent overlay before every recording: it counts the seconds down in large digits over
// the default screen, with two hints naming the hot keys that finish and pause the recording, and
// calls its handler when the count is over. The mouse passes through it to the desktop.
class CountdownWindow : public QWidget
{
    Q_OBJECT

public:
    // Neither shown nor counting yet. The handler is not owned and may be null: the window then
    // closes itself at zero.
    CountdownWindow(int count, ICountdownNotificationHandler* handler, QWidget* parent = nullptr);
    ~CountdownWindow() override;

    // Starts (or restarts) the one-second timer; the remaining count is not touched.
    void StartCountdown();
    // Writes the two hints with the current hot keys, in the system's notation.
    void UpdateText(IGeneralSettingsController const& settings);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void onCountdownTimeout();

private:
    void ApplyHotkeyTexts();
    void UpdateMask();

    Ui_CountdownWindow* m_ui;
    QTimer m_timer;
    ICountdownNotificationHandler* m_handler;
    int const m_startCount;
    int m_count;
    // The hot keys of the last UpdateText (Qt's portable notation), written again after a language
    // change.
    bool m_hasHotkeys;
    QString m_startStopHotkey;
    QString m_pauseResumeHotkey;
};
