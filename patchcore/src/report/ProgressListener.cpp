/*
 * Keeps two running byte counts, one set back to zero at each startFile and one that runs on
 * across files, and passes messages to the platform's message box.
 */
#include "patchcore/ProgressListener.h"

#include "platform/MessageBox.h"

void ProgressListener::startFile(std::string name, int32_t size)
{
    (void)name;
    (void)size;
    fileBytesDone = 0;
}

void ProgressListener::addProgress(int32_t bytes)
{
    // The counters wrap as 32-bit values rather than overflow.
    fileBytesDone = static_cast<int32_t>(static_cast<uint32_t>(fileBytesDone) + static_cast<uint32_t>(bytes));
    bytesDone = static_cast<int32_t>(static_cast<uint32_t>(bytesDone) + static_cast<uint32_t>(bytes));
}

void ProgressListener::showMessage(std::string text)
{
    platform::messageBox(text);
}
