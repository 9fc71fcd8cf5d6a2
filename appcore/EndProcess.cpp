/*
 * std::_Exit runs no exit handlers and need not flush streams, so the flushing comes first.
 */
#include "appcore/EndProcess.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "appcore/InstanceLock.h"

void endProcess(int status, InstanceLock* lock)
{
    if (lock)
        lock->release();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}
