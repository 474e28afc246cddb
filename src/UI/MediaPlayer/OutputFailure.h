#pragma once

#include <QCoreApplication>
#include <QString>

#include <exception>

// Why a saved or converted file could not be made, told under the alert's own text.
class OutputFailure
{
    Q_DECLARE_TR_FUNCTIONS(OutputFailure)

public:
    enum Cause {
        CAUSE_UNKNOWN = 0,
        CAUSE_DISK_FULL,            // no space left where the file goes
        CAUSE_FOLDER_NOT_WRITABLE,  // the folder refuses the file
        CAUSE_NO_SOUND,             // a sound-only conversion of a recording made without sound
    };

    // The cause of an error number (errno) of a failed write.
    static Cause OfErrorNumber(int error);
    // The cause a failed conversion reported (the converter's ProcessingError).
    static Cause OfFailure(std::exception_ptr const& failure);
    // The informative text for the cause, the folder of the file in it; empty for an unknown one.
    static QString Text(Cause cause, QString const& folder);
};
