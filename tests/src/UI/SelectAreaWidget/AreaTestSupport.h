#pragma once

// What the area-window tests share: a subscriber that writes down every notification it gets, and
// mouse events sent straight to a window (for the logic tests on the offscreen platform).

#include <QApplication>
#include <QMouseEvent>
#include <QRect>
#include <QWidget>

#include <sstream>
#include <string>
#include <vector>

#include "Core/Interfaces/Keys.h"
#include "UI/SelectAreaWidget/selectedareanotificationpublisher.h"
#include "Utils/CommonUtils.h"

namespace AreaTests {

inline std::string RectText(QRect const& r)
{
    std::ostringstream out;
    out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    return out.str();
}

// Every notification as a text, "<name>:changed(10,20 30x40)", in the order received; several
// subscribers may share one log.
class RecordingSubscriber : public Tolbek::Vistrel::ISelectionAreaNotificationSubscriber
{
public:
    explicit RecordingSubscriber(std::string name = "S", std::vector<std::string>* log = nullptr)
        : name(std::move(name)), log(log ? log : &ownLog)
    {
    }

    void OnSelectedAreaChanged(QRect area) override { Write("changed(" + RectText(area) + ")"); }
    void OnStartSelectedAreaChange(QPoint point) override
    {
        Write("start(" + std::to_string(point.x()) + "," + std::to_string(point.y()) + ")");
    }
    void OnStopSelectedAreaChange(QRect area) override { Write("stop(" + RectText(area) + ")"); }
    void OnAreaDidSelected(Tolbek::Core::Property const& provider) override
    {
        selected.push_back(provider);
        Write(provider.IsEmpty() ? "selected(empty)" : "selected(" + RectText(LocalArea(provider)) + ")");
    }

    static QRect LocalArea(Tolbek::Core::Property const& tree) { return Tolbek::Vistrel::CommonUtils::IPropertyToQRect(tree); }
    static QRect GlobalArea(Tolbek::Core::Property const& tree)
    {
        return Tolbek::Vistrel::CommonUtils::IPropertyToQRectGlobal(tree);
    }

    // The entries of one kind ("changed", "selected", ...), without the name.
    std::vector<std::string> Entries(std::string const& kind) const
    {
        std::vector<std::string> result;
        for (std::string const& entry : *log) {
            std::string const prefix = name + ":" + kind + "(";
            if (entry.compare(0, prefix.size(), prefix) == 0)
                result.push_back(entry.substr(name.size() + 1));
        }
        return result;
    }

    std::string name;
    std::vector<std::string>* log;
    std::vector<std::string> ownLog;
    std::vector<Tolbek::Core::Property> selected;

private:
    void Write(std::string const& what) { log->push_back(name + ":" + what); }
};

// Mouse events straight to the window, at local positions.
inline void SendMouse(QWidget* window, QEvent::Type type, QPoint const& local, Qt::MouseButton button,
                      Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(local), QPointF(window->mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(window, &event);
}

inline void Press(QWidget* window, QPoint const& local, Qt::MouseButton button = Qt::LeftButton)
{
    SendMouse(window, QEvent::MouseButtonPress, local, button, button);
}

inline void MoveHeld(QWidget* window, QPoint const& local, Qt::MouseButtons buttons = Qt::LeftButton)
{
    SendMouse(window, QEvent::MouseMove, local, Qt::NoButton, buttons);
}

inline void Release(QWidget* window, QPoint const& local, Qt::MouseButton button = Qt::LeftButton)
{
    SendMouse(window, QEvent::MouseButtonRelease, local, button, Qt::NoButton);
}

} // namespace AreaTests
