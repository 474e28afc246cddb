#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

namespace Tolbek {
namespace Gui {

class AlertBox;

// What a file or folder chooser is asked to show.
struct FileChooserRequest
{
    enum Kind {
        EXISTING_DIRECTORY,  // a folder
        OPEN_FILE,           // an existing file matching the filter
        SAVE_FILE,           // a file to write
        PROJECT_BUNDLE,      // a project bundle: a "*.tvlproj" folder, or the "project.tvlproj" inside one
    };
    Kind kind = OPEN_FILE;
    QWidget* parent = nullptr;
    QString caption;
    QString directory;
    QString filter;
    QFileDialog::Options options;
};

// Shows the program's modal dialogs. The default one runs the real dialogs; tests install their own,
// which reads what would be shown and answers without a blocking exec().
class IDialogPresenter
{
public:
    virtual ~IDialogPresenter() {}

    // Shows an alert box modally; returns what QMessageBox::exec() returns (the standard button
    // clicked, or the index of a custom button). The box's texts, buttons and parent are set.
    virtual int PresentAlert(AlertBox& box) = 0;
    // Shows a chooser; returns the chosen path, or an empty text when the user cancelled. For
    // PROJECT_BUNDLE the answer is the bundle folder.
    virtual QString PresentFileChooser(FileChooserRequest const& request) = 0;
    // Shows any other modal dialog; returns what QDialog::exec() returns.
    virtual int PresentDialog(QDialog& dialog) = 0;
};

// The presenter in use; the real one unless a test set its own.
IDialogPresenter& DialogPresenter();
// Replaces the presenter (not owned; kept alive by the caller while set); null restores the real one.
void SetDialogPresenter(IDialogPresenter* presenter);

// A modal alert with one button named buttonText; critical shows the critical icon, else the warning
// icon. The parent is the active window when none is given.
int ShowModalAlertDialog(QString const& title, QString const& text, bool critical, QString const& buttonText,
                         QWidget* parent = nullptr);
// The same with an informative text under the text (none when it is empty): why it happened.
int ShowModalAlertDialog(QString const& title, QString const& text, QString const& informativeText, bool critical,
                         QString const& buttonText, QWidget* parent = nullptr);

// Choosers through the presenter; an empty result means cancelled.
QString GetExistingDirectory(QWidget* parent, QString const& caption, QString const& directory,
                             QFileDialog::Options options = QFileDialog::ShowDirsOnly);
QString GetOpenFileName(QWidget* parent, QString const& caption, QString const& directory, QString const& filter);
QString GetSaveFileName(QWidget* parent, QString const& caption, QString const& directory, QString const& filter);
// The bundle folder of a project ("... .tvlproj"), chosen as the folder or as its "project.tvlproj".
QString GetProjectBundle(QWidget* parent, QString const& caption, QString const& directory);

// Runs a modal dialog through the presenter.
int ExecDialog(QDialog& dialog);

}  // namespace Gui
}  // namespace Tolbek
