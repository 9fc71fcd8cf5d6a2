#include "FileSource.h"

FileSource::~FileSource() = default;
