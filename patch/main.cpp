// Patch: brings the client's files up to date, then starts the client.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "InstanceLock.h"
#include "PatchApp.h"

namespace {

// Constructed in this order, before main: the lock, then the application
// object, whose construction takes it.
InstanceLock instanceLock("patch.lck");
PatchApp theApp(instanceLock);

} // namespace

int main(int argc, char** argv)
{
    const int status = theApp.run(argc, argv);
    // The application object has deleted what it owns, unless a cancel left the
    // worker running. Either way the worker may still be on its way out (after
    // onFinish it only returns), so the process ends here without running the
    // destructors of the libraries' static state, which that thread may still
    // touch; only the lock is closed first, as the last of the program's own steps.
    if (!theApp.abandoned())
        instanceLock.release();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}
