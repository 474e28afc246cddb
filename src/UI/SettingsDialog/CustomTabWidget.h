#pragma once

#include <QSize>
#include <QTabBar>
#include <QTabWidget>

class QPaintEvent;

// A tab bar whose tabs all have one size and show their labels horizontally and centred, also when
// the bar stands on the left or the right of its pages. A line break in a label gives two lines.
class HorizontalTabBar : public QTabBar
{
public:
    explicit HorizontalTabBar(QWidget* parent = nullptr);
    ~HorizontalTabBar() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize tabSizeHint(int index) const override;

private:
    QSize m_tabSize;
};

// A tab widget with a HorizontalTabBar.
class CustomTabWidget : public QTabWidget
{
public:
    explicit CustomTabWidget(QWidget* parent = nullptr);
};
