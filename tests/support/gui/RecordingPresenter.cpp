/*
 * Stands in for the modal loop of alerts, file choosers and other dialogs. Each request is first
 * copied into a public record, then answered from the front of its own queue, so answers must be
 * queued before the code under test opens the dialog. An alert is answered by a real button click,
 * a dialog by a handler's return value.
 */
#include "RecordingPresenter.h"

#include "sdk/gui/Dialogs.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPushButton>

namespace Tolbek {
namespace Vistrel {
namespace Testing {

using namespace Tolbek::Gui;

RecordingPresenter::RecordingPresenter()
{
    SetDialogPresenter(this);
}

RecordingPresenter::~RecordingPresenter()
{
    SetDialogPresenter(nullptr);
}

int RecordingPresenter::PresentAlert(AlertBox& box)
{
    // A box without buttons gets an OK button when shown.
    if (box.buttons().isEmpty())
        box.addButton(QMessageBox::Ok);

    Alert alert;
    alert.title = box.windowTitle();
    alert.text = box.text();
    alert.informativeText = box.informativeText();
    for (QAbstractButton* button : box.buttons()) {
        alert.buttons << button->text();
        alert.standardButtons << box.standardButton(button);
    }
    alert.level = box.GetLevel();
    alert.icon = box.icon();
    alert.textFormat = box.textFormat();
    alert.flags = box.windowFlags();
    alert.parent = box.parentWidget();

    QAbstractButton* chosen = nullptr;
    if (!m_alertAnswers.empty()) {
        // The answer leaves the queue even when it matches no button, so it cannot slip to the
        // next alert.
        AlertAnswer const answer = m_alertAnswers.front();
        m_alertAnswers.pop_front();
        for (QAbstractButton* button : box.buttons()) {
            // An empty text marks an answer given as a standard button.
            bool const matches = answer.text.isEmpty() ? box.standardButton(button) == answer.button
                                                       : button->text() == answer.text;
            if (matches) {
                chosen = button;
                break;
            }
        }
    } else {
        chosen = box.defaultButton();
        for (QAbstractButton* button : box.buttons()) {
            QMessageBox::ButtonRole const role = box.buttonRole(button);
            // The check for null keeps the default button, or else the first accepting one,
            // through the rest of the loop.
            if (!chosen && (role == QMessageBox::AcceptRole || role == QMessageBox::YesRole))
                chosen = button;
        }
        if (!chosen)
            chosen = box.buttons().first();
    }
    if (!chosen) {
        // The queued answer names no button of this box: the test learns it from answeredButton.
        alerts.push_back(alert);
        return -1;
    }
    alert.answeredButton = chosen->text();
    alerts.push_back(alert);
    // The click sets clickedButton() and the result read below; the record is stored first, so
    // slots run by the click already find it.
    chosen->click();
    return box.result();
}

QString RecordingPresenter::PresentFileChooser(FileChooserRequest const& request)
{
    choosers.push_back(request);
    if (m_chooserAnswers.empty())
        return QString();
    QString const answer = m_chooserAnswers.front();
    m_chooserAnswers.pop_front();
    return answer;
}

int RecordingPresenter::PresentDialog(QDialog& dialog)
{
    Dialog record;
    record.className = dialog.metaObject()->className();
    record.objectName = dialog.objectName();
    record.windowTitle = dialog.windowTitle();
    record.parent = dialog.parentWidget();
    dialogs.push_back(record);
    if (m_dialogAnswers.empty()) {
        dialog.setResult(QDialog::Rejected);
        return QDialog::Rejected;
    }
    // Taken off the queue before it runs, so a handler that opens another dialog gets the next
    // answer, not itself.
    std::function<int(QDialog&)> const handler = std::move(m_dialogAnswers.front());
    m_dialogAnswers.pop_front();
    int const result = handler(dialog);
    dialog.setResult(result);
    return result;
}

}  // namespace Testing
}  // namespace Vistrel
}  // namespace Tolbek
