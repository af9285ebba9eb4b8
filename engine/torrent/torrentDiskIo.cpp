/*
 * Puts a faster path for some torrents in front of libtorrent's posix disk back end. Each torrent
 * is registered with the library, and one without v2 data whose files are all wanted also gets a
 * TorrentFileStore. Reads, writes and v1 hashes go to that store while it exists and to the
 * library otherwise. Written blocks also feed the piece hasher, so its state has to be discarded
 * whenever a write fails, a piece is cleared or a store is closed or dropped. Dropping is final
 * for a torrent, because new_torrent is the only place that creates a store.
 */
#include "engine/torrent/torrentDiskIo.h"

#include <boost/asio/post.hpp>
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/disk_buffer_holder.hpp>
#include <libtorrent/posix_disk_io.hpp>
#include <libtorrent/storage_defs.hpp>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/torrent/torrentFileStore.h"
#include "engine/torrent/torrentPieceHasher.h"

namespace launcher {
namespace {

bool everyFileWanted(const lt::aux::vector<lt::download_priority_t, lt::file_index_t>& priorities) {
    // One skipped file is enough for false. An empty list gives true, which fits the library's
    // rule that files without a stated priority are downloaded.
    return std::none_of(priorities.begin(), priorities.end(),
                        [](lt::download_priority_t priority) { return priority == lt::dont_download; });
}

class TorrentDiskIo final : public lt::disk_interface, public lt::buffer_allocator_interface {
public:
    TorrentDiskIo(lt::io_context& context, const lt::settings_interface& settings, lt::counters& counters)
        : library_(lt::posix_disk_io_constructor(context, settings, counters)),
          context_(context),
          hasher_(context) {}

    lt::storage_holder new_torrent(const lt::storage_params& params,
                                   const std::shared_ptr<void>& torrent) override {
        lt::storage_holder held = library_->new_torrent(params, torrent);
        // The index is read before the holder is moved into held_, because a moved-from holder no
        // longer stands for the storage.
        const lt::storage_index_t index = held;
        held_[key(index)] = std::move(held);
        // Torrents with v2 data stay with the library, which also computes their SHA-256 block
        // hashes.
        if (!params.files.v2() && everyFileWanted(params.priorities)) {
            // The mapped list carries renamed files, so it takes precedence; the store would
            // otherwise open the names from the torrent itself.
            stores_[key(index)] = std::make_unique<TorrentFileStore>(
                params.mapped_files ? *params.mapped_files : params.files, params.path);
        }
        // The returned holder points at this object, not at the library, so its destruction calls
        // remove_torrent here and both sides are cleaned up.
        return {index, *this};
    }

    void remove_torrent(lt::storage_index_t storage) override {
        // The store and the hash state go first, while the index still belongs to this torrent.
        // Erasing the held holder then makes the library remove its storage.
        dropStore(storage);
        held_.erase(key(storage));
    }

    void async_read(lt::storage_index_t storage, const lt::peer_request& block,
                    std::function<void(lt::disk_buffer_holder, const lt::storage_error&)> handler,
                    lt::disk_job_flags_t flags) override {
        TorrentFileStore* store = storeOf(storage);
        if (store == nullptr) {
            library_->async_read(storage, block, std::move(handler), flags);
            return;
        }
        // The holder names this object as the allocator, so the array made with new[] comes back
        // through free_disk_buffer.
        lt::disk_buffer_holder buffer(*this, new char[static_cast<std::size_t>(block.length)], block.length);
        lt::storage_error error;
        store->read(block.piece, block.start, {buffer.data(), block.length}, error);
        // The read is already finished here, but the handler is posted so that it never runs
        // inside the call that asked for the block. The lambda is mutable because the buffer,
        // which has a single owner, is moved out of it. The buffer is passed on even when the
        // error is set.
        boost::asio::post(context_, [handler = std::move(handler), buffer = std::move(buffer),
                                     error]() mutable { handler(std::move(buffer), error); });
    }

    bool async_write(lt::storage_index_t storage, const lt::peer_request& block, const char* data,
                     std::shared_ptr<lt::disk_observer> observer,
                     std::function<void(const lt::storage_error&)> handler,
                     lt::disk_job_flags_t flags) override {
        TorrentFileStore* store = storeOf(storage);
        if (store == nullptr)
            return library_->async_write(storage, block, data, std::move(observer), std::move(handler),
                                         flags);
        lt::storage_error error;
        store->write(block, data, error);
        // After a failed write the piece's running hash no longer matches what is on disk, so it
        // is discarded; only blocks the store wrote without an error are added to it.
        if (error)
            hasher_.forget(key(storage), block.piece);
        else
            hasher_.written(key(storage), block.piece, block.start, {data, block.length});
        boost::asio::post(context_, [handler = std::move(handler), error] { handler(error); });
        // False tells the library that the write queue is not full, so it goes on sending blocks
        // and the observer is not needed on this path.
        return false;
    }

    void async_hash(lt::storage_index_t storage, lt::piece_index_t piece,
                    lt::span<lt::sha256_hash> blockHashes, lt::disk_job_flags_t flags,
                    std::function<void(lt::piece_index_t, const lt::sha1_hash&, const lt::storage_error&)>
                        handler) override {
        TorrentFileStore* store = storeOf(storage);
        // The hasher yields only the v1 SHA-1. Requests for block hashes, or without the v1 flag,
        // go to the library, and the state gathered for the piece is dropped because this request
        // will not use it.
        if (store == nullptr || !(flags & lt::disk_interface::v1_hash) || !blockHashes.empty()) {
            hasher_.forget(key(storage), piece);
            library_->async_hash(storage, piece, blockHashes, flags, std::move(handler));
            return;
        }
        // Gives the hasher a way to fetch bytes of this piece from disk, for parts it cannot take
        // from the blocks it was shown.
        const auto readBack = [store, piece](std::int64_t offset, lt::span<char> data,
                                             lt::storage_error& error) {
            store->read(piece, offset, data, error);
        };
        hasher_.hash(key(storage), piece, store->pieceSize(piece), readBack, std::move(handler));
    }

    void async_hash2(lt::storage_index_t storage, lt::piece_index_t piece, int offset,
                     lt::disk_job_flags_t flags,
                     std::function<void(lt::piece_index_t, const lt::sha256_hash&, const lt::storage_error&)>
                         handler) override {
        library_->async_hash2(storage, piece, offset, flags, std::move(handler));
    }

    // Moving and renaming change where the files are: the library's back end follows them from
    // then on.
    void async_move_storage(
        lt::storage_index_t storage, std::string path, lt::move_flags_t flags,
        std::function<void(lt::status_t, const std::string&, const lt::storage_error&)> handler) override {
        // Dropped before the library starts the move, so no later request reaches a store that
        // still has the old folder.
        dropStore(storage);
        library_->async_move_storage(storage, std::move(path), flags, std::move(handler));
    }

    void async_rename_file(lt::storage_index_t storage, lt::file_index_t index, std::string name,
                           std::function<void(const std::string&, lt::file_index_t, const lt::storage_error&)>
                               handler) override {
        dropStore(storage);
        library_->async_rename_file(storage, index, std::move(name), std::move(handler));
    }

    void async_release_files(lt::storage_index_t storage, std::function<void()> handler) override {
        release(storage);
        library_->async_release_files(storage, std::move(handler));
    }

    void async_check_files(lt::storage_index_t storage, const lt::add_torrent_params* resumeData,
                           lt::aux::vector<std::string, lt::file_index_t> links,
                           std::function<void(lt::status_t, const lt::storage_error&)> handler) override {
        library_->async_check_files(storage, resumeData, std::move(links), std::move(handler));
    }

    void async_stop_torrent(lt::storage_index_t storage, std::function<void()> handler) override {
        release(storage);
        library_->async_stop_torrent(storage, std::move(handler));
    }

    void async_delete_files(lt::storage_index_t storage, lt::remove_flags_t options,
                            std::function<void(const lt::storage_error&)> handler) override {
        // The store closes its files before the library deletes them, since an open handle can
        // block deletion on Windows.
        release(storage);
        library_->async_delete_files(storage, options, std::move(handler));
    }

    // A file left out keeps its part of a shared piece in the library's part file.
    void async_set_file_priority(
        lt::storage_index_t storage, lt::aux::vector<lt::download_priority_t, lt::file_index_t> priorities,
        std::function<void(const lt::storage_error&,
                           lt::aux::vector<lt::download_priority_t, lt::file_index_t>)>
            handler) override {
        // From the first skipped file on, the library serves the whole torrent. Wanting all files
        // again later does not bring the store back.
        if (!everyFileWanted(priorities))
            dropStore(storage);
        library_->async_set_file_priority(storage, std::move(priorities), std::move(handler));
    }

    void async_clear_piece(lt::storage_index_t storage, lt::piece_index_t piece,
                           std::function<void(lt::piece_index_t)> handler) override {
        // The blocks of a cleared piece will be written again, so hash state kept from the first
        // attempt would mix old data with new.
        hasher_.forget(key(storage), piece);
        library_->async_clear_piece(storage, piece, std::move(handler));
    }

    void update_stats_counters(lt::counters& counters) const override {
        library_->update_stats_counters(counters);
    }
    std::vector<lt::open_file_state> get_status(lt::storage_index_t storage) const override {
        return library_->get_status(storage);
    }
    void abort(bool wait) override {
        // The library is stopped first; the hasher is drained only when the caller asked to wait.
        library_->abort(wait);
        if (wait)
            hasher_.drain();
    }
    void submit_jobs() override { library_->submit_jobs(); }
    void settings_updated() override { library_->settings_updated(); }

    void free_disk_buffer(char* buffer) override { delete[] buffer; }

private:
    static int key(lt::storage_index_t storage) { return static_cast<int>(storage); }

    // Null means that the library serves this storage, which callers must check before use.
    TorrentFileStore* storeOf(lt::storage_index_t storage) {
        const auto found = stores_.find(key(storage));
        return found == stores_.end() ? nullptr : found->second.get();
    }

    // Closes the files; pieces begun are read back when they are hashed.
    void release(lt::storage_index_t storage) {
        // The store stays in the map, so later reads and writes of this torrent still go to it,
        // unlike after dropStore.
        if (TorrentFileStore* store = storeOf(storage))
            store->release();
        hasher_.forgetStorage(key(storage));
    }

    void dropStore(lt::storage_index_t storage) {
        // Erasing an index without a store does nothing, so this also suits torrents that the
        // library has served from the start.
        stores_.erase(key(storage));
        hasher_.forgetStorage(key(storage));
    }

    // Declared before held_ so that it is destroyed after it: the held holders call back into the
    // library when they go.
    std::unique_ptr<lt::disk_interface> library_;
    lt::io_context& context_;
    std::unordered_map<int, lt::storage_holder> held_;
    std::unordered_map<int, std::unique_ptr<TorrentFileStore>> stores_;
    // Declared last and so destroyed first, while the stores its read-back callbacks point to
    // still exist.
    TorrentPieceHasher hasher_;
};

}  // namespace

// The parameters and result match libtorrent's disk back end constructor, so this function can be
// set as the session's disk_io_constructor.
std::unique_ptr<lt::disk_interface> makeTorrentDiskIo(lt::io_context& context,
                                                      const lt::settings_interface& settings,
                                                      lt::counters& counters) {
    return std::make_unique<TorrentDiskIo>(context, settings, counters);
}

}  // namespace launcher
