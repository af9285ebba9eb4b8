/*
 * Turns the context's fields into what other engine parts need: the parameter record of the
 * torrent loop and full paths for game paths.
 */
#include "engine/engineContext.h"

#include "engine/progressState.h"
#include "platform/gamePath.h"

namespace launcher {

TorrentLoopContext EngineContext::torrentLoop(std::string* endingFileError) const {
    // Values are matched by position, so their order must follow TorrentLoopContext's declaration.
    return TorrentLoopContext{progress,
                              settings,
                              torrentsAddress,
                              progress.ui(),
                              restartKeysHeld,
                              stallRules,
                              torrentPassInterval,
                              {},
                              torrentFileErrorLimit,
                              endingFileError};
}

platform::Path EngineContext::resolve(std::string_view gamePath) const {
    auto resolved = platform::resolveGamePath(root, gamePath);
    // A refused path becomes an empty one, which callers must test for before use.
    return resolved ? *resolved : platform::Path();
}

}  // namespace launcher
