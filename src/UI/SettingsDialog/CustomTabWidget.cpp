/*
 * Paints a tab bar in two steps: the style draws each tab's shape without content, then the label
 * and the icon are drawn upright over it.
 */
#include "UI/SettingsDialog/CustomTabWidget.h"

#include <QPainter>
#include <QStyleOptionTab>
#include <QStylePainter>

HorizontalTabBar::HorizontalTabBar(QWidget* parent) : QTabBar(parent), m_tabSize(92, 45) {}

HorizontalTabBar::~HorizontalTabBar() {}

QSize HorizontalTabBar::tabSizeHint(int) const
{
    return m_tabSize;
}

void HorizontalTabBar::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    // The form's sizes are those of a 72-dpi desktop, where a point is a pixel: 12 of those are 9 points here.
    QFont font(QStringLiteral("Verdana"), 9);
    font.setBold(false);
    font.setItalic(false);
    painter.setFont(font);
    for (int index = 0; index < count(); ++index) {
        QStyleOptionTab option;
        initStyleOption(&option, index);
        QString const text = option.text;
        QIcon const icon = option.icon;
        // The text and icon were copied above; left in the option, they could be drawn a second
        // time by the style.
        option.text.clear();
        option.icon = QIcon();
        painter.drawControl(QStyle::CE_TabBarTab, option);

        painter.setPen(index == currentIndex() ? Qt::white : Qt::black);
        painter.drawText(option.rect, Qt::AlignCenter, text);
        if (!icon.isNull()) {
            QPixmap const pixmap = icon.pixmap(iconSize(), QIcon::Normal, QIcon::Off);
            // Pixmap sizes count device pixels: 184x90 at a ratio of 2 covers 92x45 here.
            QRect target(QPoint(), pixmap.size() / pixmap.devicePixelRatio());
            target.moveCenter(option.rect.center());
            painter.drawPixmap(target, pixmap);
        }
    }
}

CustomTabWidget::CustomTabWidget(QWidget* parent) : QTabWidget(parent)
{
    // setTabBar takes ownership, and Qt requires it before the first tab is added.
    HorizontalTabBar* bar = new HorizontalTabBar;
    bar->setIconSize(QSize(92, 45));
    setTabBar(bar);
}
