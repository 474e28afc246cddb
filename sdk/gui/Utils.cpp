#include "sdk/gui/Utils.h"

#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVariant>

#include <algorithm>

namespace Tolbek {
namespace Gui {

std::string GetPathToResources()
{
    QDir dir(QCoreApplication::applicationDirPath());
    return QStringToUtf8(QDir::cleanPath(dir.absoluteFilePath("../Resources")));
}

QString Utf8ToQString(std::string const& text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

std::string QStringToUtf8(QString const& text)
{
    QByteArray const bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

namespace {

// The width the form gave a widget, kept from the first fit.
char const kFormWidth[] = "tolbekFormWidth";
// The room the form left right of a placed child inside its box.
char const kFormGap[] = "tolbekFormGap";

void FitFixedWidth(QWidget* widget, int needed)
{
    QVariant form = widget->property(kFormWidth);
    if (!form.isValid()) {
        if (widget->minimumWidth() != widget->maximumWidth())
            return;  // the layout sizes it
        form = widget->minimumWidth();
        widget->setProperty(kFormWidth, form);
    }
    int const width = std::max(form.toInt(), needed);
    widget->setFixedWidth(width);
}

}  // namespace

void FitFixedWidthsToTexts(QWidget* root)
{
    if (!root)
        return;
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        if (!button->text().isEmpty())
            FitFixedWidthToTexts(button, {button->text()});
    }
    for (QAbstractSpinBox* box : root->findChildren<QAbstractSpinBox*>()) {
        box->ensurePolished();
        FitFixedWidth(box, box->sizeHint().width());
    }
}

void FitFixedWidthToTexts(QPushButton* button, QStringList const& texts)
{
    if (!button)
        return;
    button->ensurePolished();
    QString const shown = button->text();
    int needed = 0;
    {
        QSignalBlocker const quiet(button);
        for (QString const& text : texts) {
            button->setText(text);
            needed = std::max(needed, button->sizeHint().width());
        }
        button->setText(shown);
    }
    FitFixedWidth(button, needed);
}

void FitFixedWidthToLayout(QWidget* widget)
{
    if (!widget)
        return;
    // The layouts inside learn of their children's new widths first. A hidden window's layouts leave
    // the requests for a new layout to its next show, and the sizes they report stay those of before:
    // every layout below is brought up to date at once, the innermost first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QList<QWidget*> const inner = widget->findChildren<QWidget*>();
    for (auto below = inner.crbegin(); below != inner.crend(); ++below) {
        if ((*below)->layout() && !(*below)->isWindow())
            (*below)->layout()->activate();
    }
    if (widget->layout()) {
        widget->layout()->invalidate();
        widget->layout()->activate();
        FitFixedWidth(widget, widget->layout()->minimumSize().width());
        return;
    }
    // A form's group box holds its controls in a child placed by the form that has a layout of its own:
    // that child grows to its layout's width, and the box around it keeps the form's gap on the right.
    int needed = 0;
    for (QWidget* child : widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!child->layout() || child->isWindow())
            continue;
        QVariant form = child->property(kFormWidth);
        if (!form.isValid()) {
            int const outer = widget->minimumWidth() == widget->maximumWidth() ? widget->maximumWidth() : widget->width();
            form = child->width();
            child->setProperty(kFormWidth, form);
            // Never less than none: a form's child reaching past the box would be cut.
            child->setProperty(kFormGap, std::max(0, outer - (child->x() + child->width())));
        }
        child->layout()->invalidate();
        int const width = std::max(form.toInt(), child->layout()->minimumSize().width());
        child->resize(width, child->height());
        child->layout()->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        needed = std::max(needed, child->x() + width + child->property(kFormGap).toInt());
    }
    if (needed > 0)
        FitFixedWidth(widget, needed);
}

}  // namespace Gui
}  // namespace Tolbek
