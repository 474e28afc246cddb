#pragma once

#include <QObject>

#include <boost/shared_ptr.hpp>

namespace Tolbek {
namespace Vistrel {

class IVistrelAppController;

// Installed on the application object: a desktop request to open a project bundle (a file-open
// event) opens it in the player. Keeps the controller alive at least as long as itself.
class ApplicationEventFilter : public QObject
{
    Q_OBJECT
public:
    ApplicationEventFilter(boost::shared_ptr<IVistrelAppController> controller, QObject* parent);
    ~ApplicationEventFilter() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    boost::shared_ptr<IVistrelAppController> m_controller;
};

} // namespace Vistrel
} // namespace Tolbek
