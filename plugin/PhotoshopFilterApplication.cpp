/*
 * Hands assertion failures to Kv_AssertFailed as local 8-bit text; result must point to an int,
 * which is what the cast makes of it.
 */
#include "plugin/PhotoshopFilterApplication.h"

#include "foundation/KvAssert.h"

PhotoshopFilterApplication::PhotoshopFilterApplication(int& argc, char** argv) : BaseGraphicsApplication(argc, argv) {}

void PhotoshopFilterApplication::KvAssertFailed(QString file, uint line, QString function, void* result)
{
    Kv_AssertFailed(file.toLocal8Bit().constData(), line, function.toLocal8Bit().constData(), static_cast<int*>(result));
}
