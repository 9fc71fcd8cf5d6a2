/*
 * Joins a file's folders and name into two spellings: data and main.dat give "data\main.dat" and
 * "data/main.dat"; a top-level a.txt gives ".\a.txt" and "a.txt".
 */
#include "tools/ReleaseFile.h"

std::string ReleaseFile::listPath() const
{
    if (directories.empty())
        return ".";
    std::string path;
    for (const std::string& directory : directories) {
        if (!path.empty())
            path += '\\';
        path += directory;
    }
    return path;
}

std::string ReleaseFile::fullPath() const
{
    return listPath() + "\\" + name;
}

std::string ReleaseFile::nestedPath() const
{
    std::string path;
    for (const std::string& directory : directories)
        path += directory + "/";
    return path + name;
}
