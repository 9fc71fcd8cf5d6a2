// Quillet: brings the patcher's own files up to date, then starts Patch.
#include "appcore/InstanceLock.h"
#include "quillet/QuilletApp.h"

namespace {

// Constructed in this order, before main: the lock, then the application
// object, whose construction takes it.
InstanceLock instanceLock("quillet.lck");
QuilletApp theApp(instanceLock);

} // namespace

int main(int argc, char** argv)
{
    return theApp.run(argc, argv);
}
