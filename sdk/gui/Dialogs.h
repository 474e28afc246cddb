#pragma once

#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QString>

class QWidget;

namespace Tolbek {
namespace Gui {

// The program's modal message box: level 0 informs, level 1 warns. A text with markup (Qt's rich-text
// guess) is shown as rich text, links clickable and opened by the desktop; any other text as plain text.
class AlertBox : public QMessageBox
{
    Q_OBJECT
public:
    enum Level { LEVEL_INFO = 0, LEVEL_WARNING = 1 };

    AlertBox(int level, QString const& title, QString const& text,
             QMessageBox::StandardButtons buttons = QMessageBox::Ok, QWidget* parent = nullptr,
             Qt::WindowFlags flags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    int GetLevel() const { return m_level; }

    // Shows the box modally through the dialog presenter (see DialogPresenter.h).
    int exec() override;
    // The real modal loop, for the presenter.
    int ExecReal() { return QMessageBox::exec(); }

protected:
    // The box is made wide enough for its whole title beside the window manager's buttons.
    void showEvent(QShowEvent* event) override;

private:
    int m_level;
    QPointer<QLayout> m_widenedLayout;   // the layout that holds the title's spacer
};

class AboutBoxDialog
{
public:
    // The about box: the full application name, the version and the home-page link.
    static void ShowAbout(QString const& fullApplicationName, QString const& homeUrl, QWidget* parent);
    // The text the about box shows.
    static QString AboutText(QString const& fullApplicationName, QString const& homeUrl);
};

// There is no update service to reach: an automatic check does nothing and a manual one says so.
class UpdateManager
{
public:
    static void CheckForUpdates(QWidget* parent, bool automatic);
    static QString UnreachableText();
};

// The application's icon in the desktop's task bar; nothing to drive here.
class Dock
{
public:
    Dock() {}
};

}  // namespace Gui
}  // namespace Tolbek
