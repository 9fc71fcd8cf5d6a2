// Patch: brings the client's files up to date, then starts the client.
#include "appcore/InstanceLock.h"
#include "patch/PatchApp.h"

namespace {

// Constructed in this order, before main: the lock, then the application
// object, whose construction takes it.
InstanceLock instanceLock("patch.lck");
PatchApp theApp(instanceLock);

} // namespace

int main(int argc, char** argv)
{
    return theApp.run(argc, argv);
}
