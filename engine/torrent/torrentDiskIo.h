#pragma once
// The torrent session's disk back end. The library's pread/pwrite back end opens a file for
// every 16 KiB block and reads each finished piece back to hash it, all on the session's
// network thread, which cost a download from a fast web seed more than receiving it. Torrents
// whose every file is wanted (v1 torrents, as the publisher makes) go through a
// TorrentFileStore instead, files kept open and written on the network thread as before, and
// their pieces are hashed on a TorrentPieceHasher's thread as they arrive. Everything else (a
// torrent with files left out, which keeps their part of a shared piece in the library's part
// file; v2 hashes; checking, moving, renaming and deleting files) stays with the library's
// back end.
#include <libtorrent/disk_interface.hpp>
#include <libtorrent/io_context.hpp>
#include <libtorrent/performance_counters.hpp>
#include <libtorrent/settings_pack.hpp>

#include <memory>

namespace launcher {

std::unique_ptr<lt::disk_interface> makeTorrentDiskIo(lt::io_context& context,
                                                      const lt::settings_interface& settings,
                                                      lt::counters& counters);

}  // namespace launcher
