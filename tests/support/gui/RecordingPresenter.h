#pragma once

// A dialog presenter for tests: records every alert, chooser and dialog it is asked to show and
// answers at once from queued answers, without a modal loop. It installs itself on construction and
// puts the real presenter back on destruction (one at a time).

#include "sdk/gui/DialogPresenter.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

namespace Tolbek {
namespace Vistrel {
namespace Testing {

class RecordingPresenter : public Tolbek::Gui::IDialogPresenter
{
public:
    struct Alert
    {
        QString title;
        QString text;
        QString informativeText;
        QStringList buttons;                    // the buttons' texts, in the box's order
        QList<QMessageBox::StandardButton> standardButtons;  // per button; NoButton for a custom one
        int level = 0;                           // AlertBox level
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Qt::TextFormat textFormat = Qt::AutoText;
        Qt::WindowFlags flags;
        QWidget* parent = nullptr;
        QString answeredButton;                  // the text of the button the presenter clicked
    };
    struct Dialog
    {
        QString className;      // the dialog's moc class name
        QString objectName;
        QString windowTitle;
        QWidget* parent = nullptr;
    };

    RecordingPresenter();
    ~RecordingPresenter() override;
    RecordingPresenter(RecordingPresenter const&) = delete;
    RecordingPresenter& operator=(RecordingPresenter const&) = delete;

    // Alerts are answered by clicking a button, as the user would, so clickedButton() and exec()'s
    // result are the real ones. Each queued answer names the button by its text or as a standard
    // button; with none queued, the box's default button is clicked (else its first accepting
    // button, else its first button).
    void AnswerAlertWith(QString const& buttonText) { m_alertAnswers.push_back({buttonText, QMessageBox::NoButton}); }
    void AnswerAlertWith(QMessageBox::StandardButton button) { m_alertAnswers.push_back({QString(), button}); }
    // Choosers answer the queued paths in order; an empty text (or none queued) means cancelled.
    void AnswerChooserWith(QString const& path) { m_chooserAnswers.push_back(path); }
    // Other dialogs: a queued handler gets the dialog and returns exec()'s result (it may fill the
    // dialog's fields first); with none queued the dialog is rejected.
    void AnswerDialogWith(std::function<int(QDialog&)> handler) { m_dialogAnswers.push_back(std::move(handler)); }

    std::vector<Alert> alerts;
    std::vector<Tolbek::Gui::FileChooserRequest> choosers;
    std::vector<Dialog> dialogs;

    int PresentAlert(Tolbek::Gui::AlertBox& box) override;
    QString PresentFileChooser(Tolbek::Gui::FileChooserRequest const& request) override;
    int PresentDialog(QDialog& dialog) override;

private:
    struct AlertAnswer
    {
        QString text;
        QMessageBox::StandardButton button;
    };
    std::deque<AlertAnswer> m_alertAnswers;
    std::deque<QString> m_chooserAnswers;
    std::deque<std::function<int(QDialog&)>> m_dialogAnswers;
};

}  // namespace Testing
}  // namespace Vistrel
}  // namespace Tolbek
