#pragma once

#include <QString>
#include <QStringList>

// Every running instance of the tool holds a lock file of its own in the per-user temporary folder
// (Sys::TempFolder) for as long as it runs. A killed instance leaves its lock behind with its
// temporary files; a lock whose process has ended is stale and tells that nobody uses them.
namespace InstanceLock {

// Takes this process's lock; once taken, later calls do nothing. False when it could not be made.
bool Hold();
// Whether another live process holds its lock. Stale locks are removed on the way; a lock that
// cannot be looked at counts as held.
bool OthersRunning();
// When no other instance runs, removes the folders of the temporary folder whose names begin with
// one of the prefixes: what instances left when they were killed. With another instance running
// nothing is removed, as the folders may be its own. Answers how many were removed.
int RemoveLeftovers(const QStringList& folderPrefixes);

// Tests: drops this process's lock.
void Release();

}  // namespace InstanceLock
