/*
 * Releases the lock and flushes output by hand, because _Exit runs no destructors.
 */
#include "EndProcess.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "InstanceLock.h"

void endProcess(int status, InstanceLock* lock)
{
    if (lock)
        lock->release();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}
