#pragma once

#include <QString>

#include "framework/BaseGraphicsApplication.h"

// The plug-in's application object, made when the host runs no Qt application of its own.
class PhotoshopFilterApplication : public BaseGraphicsApplication {
    Q_OBJECT
public:
    PhotoshopFilterApplication(int& argc, char** argv);

public slots:
    // Worker threads reach the assertion box through this slot with a blocking queued call.
    void KvAssertFailed(QString file, uint line, QString function, void* result);
};
