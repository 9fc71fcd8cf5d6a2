// Writes whole buffers to a file descriptor, retrying short writes.
#pragma once

#include <cstddef>

// False with errno set when the system refuses the write.
bool writeAll(int fd, const void* data, size_t n);
