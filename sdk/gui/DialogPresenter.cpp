/*
 * Sends modal alerts, choosers and other dialogs through one replaceable presenter. The chooser
 * functions pack their arguments into a request in Choose, while the alert functions build an
 * AlertBox whose exec comes back here as PresentAlert. The installed presenter answers, or else a
 * built-in one that runs Qt's dialogs. The pointer to the installed one is shared by the whole
 * process and read at each call, so it must be set before the dialog it is to answer.
 */
#include "sdk/gui/DialogPresenter.h"

#include "sdk/gui/Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>

namespace Tolbek {
namespace Gui {

namespace {

// Held without the dot because QFileInfo::suffix() returns none; comparisons with a whole name add
// it.
QString const kBundleSuffix = "tvlproj";
QString const kProjectFileName = "project.tvlproj";

// The bundle folder for a chosen path: the folder itself, or the folder of its "project.tvlproj".
QString BundleOf(QString const& chosen)
{
    if (chosen.isEmpty())
        return QString();
    QFileInfo const info(chosen);
    // isDir() asks the disk, so an existing folder "/p/demo.tvlproj" passes and a plain file of
    // that name does not.
    if (info.isDir() && info.suffix() == kBundleSuffix)
        return QDir::cleanPath(info.absoluteFilePath());
    // Here only names count: "/p/demo.tvlproj/project.tvlproj" gives "/p/demo.tvlproj" without a
    // check that the file exists.
    if (info.fileName() == kProjectFileName && info.absoluteDir().dirName().endsWith("." + kBundleSuffix))
        return QDir::cleanPath(info.absolutePath());
    return QString();
}

class RealPresenter : public IDialogPresenter
{
public:
    // ExecReal and not exec: AlertBox::exec calls the presenter, so it would recurse without end
    // here.
    int PresentAlert(AlertBox& box) override { return box.ExecReal(); }

    QString PresentFileChooser(FileChooserRequest const& request) override
    {
        switch (request.kind) {
        case FileChooserRequest::EXISTING_DIRECTORY:
            return QFileDialog::getExistingDirectory(request.parent, request.caption, request.directory,
                                                     request.options);
        case FileChooserRequest::OPEN_FILE:
            return QFileDialog::getOpenFileName(request.parent, request.caption, request.directory, request.filter,
                                                nullptr, request.options);
        case FileChooserRequest::SAVE_FILE:
            return QFileDialog::getSaveFileName(request.parent, request.caption, request.directory, request.filter,
                                                nullptr, request.options);
        case FileChooserRequest::PROJECT_BUNDLE:
            return ChooseBundle(request);
        }
        // Reached only with a kind outside the enum; callers see it as a cancelled choice.
        return QString();
    }

    // exec is virtual, so an AlertBox passed here still goes on to PresentAlert.
    int PresentDialog(QDialog& dialog) override { return dialog.exec(); }

private:
    // A bundle is a folder, which a plain file dialog does not return: Qt's own dialog in
    // existing-file-or-folder mode, accepting a "*.tvlproj" folder or the "project.tvlproj" inside one.
    static QString ChooseBundle(FileChooserRequest const& request)
    {
        QFileDialog dialog(request.parent, request.caption, request.directory);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setNameFilter(request.filter.isEmpty()
                                 ? QCoreApplication::translate("Tolbek::Gui::DialogPresenter", "Projects (*.%1)")
                                       .arg(kBundleSuffix)
                                 : request.filter);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        QString result;
        QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog, [&dialog](QString const& folder) {
            // Entering a bundle chooses it.
            if (!BundleOf(folder).isEmpty()) {
                dialog.selectFile(folder);
                // Queued, so the dialog finishes entering the folder before it closes; invoked by
                // name because accept() is protected in QFileDialog.
                QMetaObject::invokeMethod(&dialog, "accept", Qt::QueuedConnection);
            }
        });
        if (dialog.exec() != QDialog::Accepted)
            return QString();
        for (QString const& chosen : dialog.selectedFiles()) {
            // The first selected path that is a bundle wins; if none is, the result stays empty,
            // which reads as cancelled.
            result = BundleOf(chosen);
            if (!result.isEmpty())
                break;
        }
        return result;
    }
};

// Null means the built-in presenter. No lock guards it, so set it from the GUI thread, where the
// dialogs run.
IDialogPresenter* g_presenter = nullptr;

QString Choose(FileChooserRequest::Kind kind, QWidget* parent, QString const& caption, QString const& directory,
               QString const& filter, QFileDialog::Options options)
{
    FileChooserRequest request;
    request.kind = kind;
    request.parent = parent;
    request.caption = caption;
    request.directory = directory;
    request.filter = filter;
    request.options = options;
    return DialogPresenter().PresentFileChooser(request);
}

}  // namespace

IDialogPresenter& DialogPresenter()
{
    // Created at the first call and kept until the program ends; it holds no state, so one object
    // can serve all calls.
    static RealPresenter real;
    return g_presenter ? *g_presenter : real;
}

void SetDialogPresenter(IDialogPresenter* presenter)
{
    // Takes effect at the next DialogPresenter() call; a dialog already open stays with the
    // presenter that showed it.
    g_presenter = presenter;
}

int ShowModalAlertDialog(QString const& title, QString const& text, bool critical, QString const& buttonText,
                         QWidget* parent)
{
    return ShowModalAlertDialog(title, text, QString(), critical, buttonText, parent);
}

int ShowModalAlertDialog(QString const& title, QString const& text, QString const& informativeText, bool critical,
                         QString const& buttonText, QWidget* parent)
{
    // NoButton keeps a standard button from being added, so the custom one below is the only one.
    AlertBox box(critical ? AlertBox::LEVEL_WARNING : AlertBox::LEVEL_INFO, title, text, QMessageBox::NoButton,
                 parent ? parent : QApplication::activeWindow());
    if (!informativeText.isEmpty())
        box.setInformativeText(informativeText);
    // Replaces the icon that the level gave: Warning becomes Critical, and Information becomes
    // Warning.
    box.setIcon(critical ? QMessageBox::Critical : QMessageBox::Warning);
    box.addButton(buttonText, QMessageBox::AcceptRole);
    box.setWindowModality(Qt::ApplicationModal);
    // As the button is a custom one, the result must not be compared with QMessageBox::Ok.
    return box.exec();
}

QString GetExistingDirectory(QWidget* parent, QString const& caption, QString const& directory,
                             QFileDialog::Options options)
{
    return Choose(FileChooserRequest::EXISTING_DIRECTORY, parent, caption, directory, QString(), options);
}

QString GetOpenFileName(QWidget* parent, QString const& caption, QString const& directory, QString const& filter)
{
    // Empty options let Qt use the platform's native dialog where there is one.
    return Choose(FileChooserRequest::OPEN_FILE, parent, caption, directory, filter, QFileDialog::Options());
}

QString GetSaveFileName(QWidget* parent, QString const& caption, QString const& directory, QString const& filter)
{
    return Choose(FileChooserRequest::SAVE_FILE, parent, caption, directory, filter, QFileDialog::Options());
}

QString GetProjectBundle(QWidget* parent, QString const& caption, QString const& directory)
{
    // The empty filter makes the built-in presenter use its own "*.tvlproj" filter.
    return Choose(FileChooserRequest::PROJECT_BUNDLE, parent, caption, directory, QString(), QFileDialog::Options());
}

int ExecDialog(QDialog& dialog)
{
    return DialogPresenter().PresentDialog(dialog);
}

}  // namespace Gui
}  // namespace Tolbek
