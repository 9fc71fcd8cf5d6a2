// How both programs end once their application object is done.
#pragma once

class InstanceLock;

// Writes out everything buffered, closes the lock (unless it is null: an
// abandoned worker may still run) and ends the process with status. The
// destructors of static objects do not run: a worker on its way out may still
// touch the libraries' static state.
[[noreturn]] void endProcess(int status, InstanceLock* lock);
