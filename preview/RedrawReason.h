#pragma once

#include <QMetaType>

// Why the filter dialog is asked to redraw its preview. The preview view sends only RedrawViewChanged.
enum RedrawReason {
    RedrawTimerTick = 1,
    RedrawViewChanged = 2,
    RedrawParametersChanged = 3,
};

Q_DECLARE_METATYPE(RedrawReason)
