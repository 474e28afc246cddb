/*
 * Keeps cursor images in a vector whose index is the shape number, so registering is a linear
 * search with an append on a miss, and looking up is a range check and a copy. Saving uses the
 * same indexes as file names.
 */
#include "Core/CaptureSource/Cursor/CursorManager.h"

#include <QDir>

#include <boost/throw_exception.hpp>

#include "sdk/core/Exception.h"

namespace Tolbek {
namespace Vistrel {

CursorManager::CursorManager()
{
    m_cursors.reserve(25);
}

CursorManager::~CursorManager() {}

int CursorManager::NumberForCursor(Cursor const& cursor)
{
    for (int i = 0; i < m_cursors.size(); ++i) {
        if (m_cursors[i].image == cursor.image)
            return i;
    }
    m_cursors.append(cursor);
    return m_cursors.size() - 1;
}

ICursorManager::Cursor CursorManager::CursorForNumber(int number) const
{
    if (number < 0 || number >= m_cursors.size())
        BOOST_THROW_EXCEPTION(Tolbek::AddStack(Tolbek::Exception() << Tolbek::TagDescription("Bad cursor index!")));
    return m_cursors[number];
}

QString CursorManager::CreatePathToCursors(QString const& folder) const
{
    QString path = folder;
    // Either separator counts as an ending, so "/tmp" and "/tmp/" both give "/tmp/Cursors/".
    if (!path.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('\\')))
        path += QLatin1Char('/');
    return path + QStringLiteral("Cursors/");
}

bool CursorManager::SaveData(QString const& folder)
{
    QString const target = CreatePathToCursors(folder);
    bool ok = QDir().mkpath(target);
    for (int i = 0; i < m_cursors.size(); ++i) {
        // A failed image only clears the result; the loop goes on, so the remaining images are
        // still tried.
        if (!m_cursors[i].image.save(target + QString::number(i) + QStringLiteral(".png")))
            ok = false;
    }
    return ok;
}

bool CursorManager::LoadData(QString const&)
{
    return false;
}

} // namespace Vistrel
} // namespace Tolbek
