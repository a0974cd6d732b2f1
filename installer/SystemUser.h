#pragma once

#include <QString>

namespace SystemUser {

// The short name of the user running the installer, from the system's user database.
QString Name();

// Why the installer does not run for this user id (root), or empty.
QString RefusalForUser(unsigned uid);

}  // namespace SystemUser
