#pragma once

#include <QString>

#include "framework/FilterParameters.h"

// One file of the standalone adapter's list: its name as listed (a full path from the file dialog or a drop, a
// command-line argument as typed) and the parameters the dialog's batch buttons took for it.
struct ImageInQueue {
    explicit ImageInQueue(const QString& name = QString()) : fileName(name) { snapshot.Clear(); }

    QString fileName;
    // Empty until a snapshot is taken: not even the localised-text maps a new parameter map holds, so that
    // applying it changes nothing.
    FilterParametersMap snapshot;
};
