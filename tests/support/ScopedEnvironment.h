/*
 * Remembers whether a variable was set, and to what, before changing it, so that the destructor
 * can restore it; nested scopes on one name must end in reverse order.
 */
#pragma once

#include <QByteArray>
#include <QtGlobal>

// Sets (or unsets) an environment variable for a scope and puts the old value back afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name_, const QByteArray& value) : name(name_), had(qEnvironmentVariableIsSet(name_))
    {
        if (had) old = qgetenv(name_);
        qputenv(name_, value);
    }
    static ScopedEnvironment Unset(const char* name_) { return ScopedEnvironment(name_); }
    // Hands the duty to restore to the new object, so only one destructor acts.
    ScopedEnvironment(ScopedEnvironment&& o) noexcept : name(o.name), had(o.had), old(o.old), active(o.active)
    {
        o.active = false;
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment()
    {
        if (!active) return;
        // A variable that was unset is removed again, not left empty.
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    }

private:
    explicit ScopedEnvironment(const char* name_) : name(name_), had(qEnvironmentVariableIsSet(name_))
    {
        if (had) old = qgetenv(name_);
        qunsetenv(name_);
    }
    // Not copied, so the string must outlive this object.
    const char* name;
    bool had;
    QByteArray old;
    bool active = true;
};
