#pragma once

#include <QString>
#include <QVector>

#include "Core/CaptureSource/ICursorMovementCaptureSource.h"

namespace Tolbek {
namespace Vistrel {

// The cursor shapes of one recording, numbered in the order they were first seen. Numbers stay
// valid for the manager's whole life: records are never removed or replaced.
class CursorManager : public ICursorManager
{
public:
    CursorManager();
    ~CursorManager() override;

    // The number of the first record with an equal image (the hot spot is not compared); a new
    // image is appended and gets the next number.
    int NumberForCursor(Cursor const& cursor) override;
    // A copy of the record; a number outside 0 .. count - 1 throws Tolbek::Exception
    // "Bad cursor index!".
    Cursor CursorForNumber(int number) const override;
    // Writes every image as "<folder>/Cursors/<number>.png"; true when the folder could be made and
    // every file was written.
    bool SaveData(QString const& folder) override;
    // Nothing is stored that could be loaded: does nothing and returns false.
    bool LoadData(QString const& folder) override;

    int Count() const { return m_cursors.size(); }

private:
    QString CreatePathToCursors(QString const& folder) const;

    QVector<Cursor> m_cursors;
};

} // namespace Vistrel
} // namespace Tolbek
