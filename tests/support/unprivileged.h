// Children that run without privilege, for what root is allowed and a user is
// not (a file they may not read). The suite runs as root in CI, so a child
// switches to the account "nobody" there; as a normal user it stays as it is.
#pragma once

#include "harness/process.h"

#include <string>
#include <vector>

// The account a child of root becomes.
extern const char UNPRIVILEGED_ACCOUNT[];

// Empty when children can be made unprivileged; otherwise the reason they cannot.
std::string whyNoUnprivilegedChild();

// In a forked child: gives up root for "nobody" (groups, then group, then
// user), or does nothing when the process holds no privilege to begin with.
// Ends the child with status 125 if root cannot be given up. The change of
// user clears a request to be ended with the test: ask again after it.
void becomeUnprivileged();

// The first of paths that an unprivileged child cannot read (a folder on the
// way closed to other users), with the reason; empty when it can read them all.
std::string unreachableWithoutPrivilege(const std::vector<std::string> &paths);

// The programs an unprivileged child is to start, as they are where it can
// reach them, otherwise as copies in a folder of their own that it can: a
// build under /root, closed to other users, is run from there. The folder is
// kept in `copies` for as long as the programs are needed.
std::vector<std::string> reachableWithoutPrivilege(const std::vector<std::string> &programs, TempFolder &copies);
