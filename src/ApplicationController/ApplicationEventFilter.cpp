#include "ApplicationController/ApplicationEventFilter.h"

#include <QDir>
#include <QEvent>
#include <QFileOpenEvent>

#include <boost/exception/diagnostic_information.hpp>
#include <glog/logging.h>

#include "ApplicationController/IVistrelAppController.h"
#include "sdk/gui/Dialogs.h"
#include "sdk/gui/Utils.h"

namespace Tolbek {
namespace Vistrel {

ApplicationEventFilter::ApplicationEventFilter(boost::shared_ptr<IVistrelAppController> controller, QObject* parent)
    : QObject(parent), m_controller(controller)
{
}

ApplicationEventFilter::~ApplicationEventFilter() {}

bool ApplicationEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::FileOpen)
        return QObject::eventFilter(watched, event);

    QString const path = static_cast<QFileOpenEvent*>(event)->file();
    if (m_controller) {
        // A folder that holds no project (or a file) must neither end the program nor change
        // anything: the user is told and the program goes on.
        try {
            m_controller->LoadProject(Tolbek::Gui::QStringToUtf8(path));
        } catch (std::exception const&) {
            LOG(ERROR) << "Vistrel error: cannot open " << Tolbek::Gui::QStringToUtf8(path) << ": "
                       << boost::current_exception_diagnostic_information();
            Tolbek::Gui::AlertBox box(Tolbek::Gui::AlertBox::LEVEL_WARNING, QString(),
                                      tr("\"%1\" is not a recording project.").arg(QDir::toNativeSeparators(path)),
                                      QMessageBox::Ok);
            box.exec();
        }
    }
    return true;
}

} // namespace Vistrel
} // namespace Tolbek
