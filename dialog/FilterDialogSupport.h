#pragma once

// Helpers shared by the filter dialog's source files; no other unit includes this.

#include <QLatin1String>
#include <QString>
#include <exception>

#include "foundation/KvAssert.h"
#include "framework/FilterParameters.h"
#include "framework/GeneralFilter.h"

namespace FilterDialogSupport {

inline const int kModified = KvKey("SEmo");
inline const int kCategory = KvKey("SEca");
inline const int kName = KvKey("SEna");
inline const int kUserSetting = KvKey("SEus");

inline FilterParametersMap* CurrentParameters() { return pGenFilter ? &pGenFilter->parameters : nullptr; }

// Sets the flag for the lifetime of the object, whatever ends the scope.
class FlagScope {
public:
    explicit FlagScope(bool& f) : flag(f) { flag = true; }
    ~FlagScope() { flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag;
};

// Runs a slot's body so that nothing it throws reaches the event loop; the failure goes to the console.
template <typename Body>
void Guarded(const char* slot, Body&& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        Kv_WriteToConsole(QStringLiteral("FilterDialog::%1 failed: %2")
                              .arg(QLatin1String(slot), QString::fromLocal8Bit(e.what())));
    } catch (...) {
        Kv_WriteToConsole(QStringLiteral("FilterDialog::%1 failed").arg(QLatin1String(slot)));
    }
}

}  // namespace FilterDialogSupport
