/*
 * Builds the three ways of getting a file and hands them to the base class through useSources;
 * inflateFile passes straight on to GzipInflater.
 */
#include "patchcore/CompressingPatcher.h"

#include <chrono>
#include <memory>
#include <vector>

#include "sources/ChunkSource.h"
#include "sources/GzipCopySource.h"
#include "sources/GzipInflater.h"
#include "sources/WholeFileSource.h"

CompressingPatcher::CompressingPatcher(PatchConfig* config, ProgressListener* listener, const std::string& listKey,
                                       const std::string& programKey)
    : Patcher(config, listener, listKey, programKey)
{
    const char* const function = "CompressingPatcher::getFile()";
    const char* const sourceFile = "CompressingPatcher";
    // The order is the order of preference: the chunk path may give up on a file, which then falls
    // to the gzip copy or the whole file.
    std::vector<std::unique_ptr<FileSource>> ordered;
    // settings can be read here because the Patcher constructor has already run.
    ordered.push_back(std::make_unique<ChunkSource>(static_cast<unsigned>(settings.parallelDownloads),
                                                    std::chrono::seconds(settings.networkTimeout)));
    ordered.push_back(std::make_unique<GzipCopySource>(function, sourceFile));
    ordered.push_back(std::make_unique<WholeFileSource>(function, sourceFile));
    useSources(std::move(ordered));
}

bool CompressingPatcher::inflateFile(const std::string& source, const std::string& target)
{
    return GzipInflater::inflateFile(source, target);
}
