#include "sdk/gui/Dialogs.h"

#include "sdk/gui/Application.h"
#include "sdk/gui/CustomizationManager.h"
#include "sdk/gui/DialogPresenter.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QTextDocument>

namespace Tolbek {
namespace Gui {

// Any level other than LEVEL_WARNING gets the information icon, yet m_level keeps the number
// passed in.
AlertBox::AlertBox(int level, QString const& title, QString const& text, QMessageBox::StandardButtons buttons,
                   QWidget* parent, Qt::WindowFlags flags)
    : QMessageBox(level == LEVEL_WARNING ? QMessageBox::Warning : QMessageBox::Information, title, text, buttons,
                  parent, flags),
      m_level(level)
{
    // A text with markup (line breaks, a link to a download page) is shown as rich text with its
    // links opened by the desktop; any other text exactly as given.
    if (Qt::mightBeRichText(text)) {
        setTextFormat(Qt::RichText);
        setTextInteractionFlags(Qt::TextBrowserInteraction);
    } else {
        setTextFormat(Qt::PlainText);
    }
}

int AlertBox::exec()
{
    return DialogPresenter().PresentAlert(*this);
}

void AlertBox::showEvent(QShowEvent* event)
{
    // The message box sizes itself to its texts and allows its title only a little more than the
    // title's own width, so a window manager's title bar, with its icon and buttons and a bold
    // font, cut a short box's title in the middle. A spacer as wide as the title and those makes
    // the box that wide; the box lays itself out anew (dropping the spacer) when its parts change.
    QGridLayout* grid = qobject_cast<QGridLayout*>(layout());
    if (grid && !windowTitle().isEmpty() && m_widenedLayout != grid) {
        QFont bold = font();
        bold.setBold(true);
        int const titleBarControls = 180;   // the window's icon, three buttons and the margins
        int const wanted = QFontMetrics(bold).horizontalAdvance(windowTitle()) + titleBarControls;
        grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
        m_widenedLayout = grid;
    }
    QMessageBox::showEvent(event);
}

QString AboutBoxDialog::AboutText(QString const& fullApplicationName, QString const& homeUrl)
{
    QString const name = fullApplicationName.toHtmlEscaped();
    QString const url = homeUrl.toHtmlEscaped();
    // Both values are escaped, so a quote in the address cannot end the href early. The
    // two-argument arg() fills the places in one pass; with chained calls a "%2" inside the name
    // would be replaced by the address.
    return QCoreApplication::translate("Tolbek::Gui::AboutBoxDialog", "<h3>%1</h3><p><a href=\"%2\">%2</a></p>")
        .arg(name, url);
}

void AboutBoxDialog::ShowAbout(QString const& fullApplicationName, QString const& homeUrl, QWidget* parent)
{
    QMessageBox box(parent);
    box.setWindowTitle(QCoreApplication::translate("Tolbek::Gui::AboutBoxDialog", "About %1").arg(fullApplicationName));
    box.setTextFormat(Qt::RichText);
    box.setText(AboutText(fullApplicationName, homeUrl));
    box.setTextInteractionFlags(Qt::TextBrowserInteraction);
    // Without an application object, a customization manager or an icon, the box is simply shown
    // with no picture.
    if (Application* app = Application::Instance()) {
        if (app->GetCustomizationManager()) {
            QPixmap const icon = app->GetCustomizationManager()->GetApplicationIcon();
            if (!icon.isNull())
                box.setIconPixmap(icon);
        }
    }
    ExecDialog(box);
}

QString UpdateManager::UnreachableText()
{
    return QCoreApplication::translate("Tolbek::Gui::UpdateManager",
                                       "The update server cannot be reached. Please try again later.");
}

void UpdateManager::CheckForUpdates(QWidget* parent, bool automatic)
{
    // Returns before any box is built, so a check at startup never interrupts the user.
    if (automatic)
        return;
    AlertBox box(AlertBox::LEVEL_WARNING, QCoreApplication::translate("Tolbek::Gui::UpdateManager", "Check for Updates"),
                 UnreachableText(), QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace Gui
}  // namespace Tolbek
