// Quillet: brings the patcher's own files up to date, then starts Patch.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "InstanceLock.h"
#include "QuilletApp.h"
#include "platform/Process.h"

namespace {

// Constructed in this order: the lock, then the application object, whose
// construction takes it. Destroyed in reverse, so the lock goes last.
InstanceLock instanceLock("quillet.lck");
QuilletApp theApp(instanceLock);

} // namespace

int main(int argc, char** argv)
{
    platform::setCommandLine(argc, argv);
    const int status = theApp.run(argc, argv);
    if (theApp.abandoned()) {
        // The abandoned worker may still use the engine and the static values of
        // the engine library: end without running any destructor.
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
