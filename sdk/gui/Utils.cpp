#include "sdk/gui/Utils.h"

#include <QCoreApplication>
#include <QDir>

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

}  // namespace Gui
}  // namespace Tolbek
