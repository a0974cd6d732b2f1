/*
 * Finds the name of the account running the installer and words the refusal for user id 0.
 */
#include "installer/SystemUser.h"

#include <pwd.h>
#include <unistd.h>

#include "installer/Localization.h"

namespace SystemUser {

QString Name()
{
    // USER is the fallback for a uid without an entry.
    if (const struct passwd* entry = ::getpwuid(::getuid())) return QString::fromLocal8Bit(entry->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));
}

QString RefusalForUser(unsigned uid)
{
    if (uid != 0) return QString();
    return Localization::Text("run_as_user");
}

}  // namespace SystemUser
