#include "frame_stream.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "arguments.h"
#include "band_threads.h"

namespace mervalo::tool {
namespace {

// The words of a band the writer writes at once when it sets their fourth byte.
constexpr std::size_t words_per_write = std::size_t{64} << 10;

// The pipes that a stream's chunks wait in for the workers, per render thread.
constexpr std::uint32_t pipes_per_render_thread = 2;

// A chunk spliced into a pipe may take part of a page at either end.
constexpr std::size_t page_bytes = 4096;

// Where the input ends while it has not been seen to.
constexpr std::uint64_t no_end = std::numeric_limits<std::uint64_t>::max();

// A pipe of the run's own. Its descriptors lie above the standard ones even when one of those is
// closed, so that none is ever taken for standard input.
class owned_pipe {
public:
    owned_pipe() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return;
        for (int k = 0; k < 2; ++k) {
            ends_[k] = ends[k] > STDERR_FILENO ? ends[k] : ::fcntl(ends[k], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            if (ends_[k] != ends[k]) ::close(ends[k]);
        }
    }
    ~owned_pipe() {
        for (const int end : ends_)
            if (end >= 0) ::close(end);
    }
    owned_pipe(const owned_pipe&) = delete;
    owned_pipe& operator=(const owned_pipe&) = delete;

    int read_end() const { return ends_[0]; }
    int write_end() const { return ends_[1]; }

private:
    int ends_[2] = {-1, -1};
};

// A pipe that ends a wait for a stream's bytes once it is written to.
class cancel_pipe : public owned_pipe {
public:
    void cancel() const {
        const char byte = 0;
        if (write_end() >= 0)
            while (::write(write_end(), &byte, 1) < 0 && errno == EINTR) {}
    }
};

// Pipes that hold a chunk of a stream's bytes each, moved in by splice, for as many threads to copy
// out at once; as many as can hold `bytes` (none where the system allows no such pipes).
std::vector<std::unique_ptr<owned_pipe>> chunk_pipes(std::size_t count, std::size_t bytes) {
    std::vector<std::unique_ptr<owned_pipe>> pipes;
#if defined(F_SETPIPE_SZ)
    while (pipes.size() < count) {
        auto pipe = std::make_unique<owned_pipe>();
        const int size = pipe->write_end() < 0 ? -1 : ::fcntl(pipe->write_end(), F_SETPIPE_SZ, static_cast<int>(bytes));
        if (size < 0 || static_cast<std::size_t>(size) < bytes) break;
        pipes.push_back(std::move(pipe));
    }
#else
    (void)count;
    (void)bytes;
#endif
    return pipes;
}

// Reads all `bytes` from `descriptor`, which holds them; false with errno on an error.
bool read_held(int descriptor, std::span<std::byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t got = ::read(descriptor, bytes.data(), bytes.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(got));
    }
    return true;
}

template <typename word>
std::unique_ptr<word[]> buffer_of(std::size_t bytes) {
    // Uninitialised: the input or the render fills every byte before anything reads it.
    return std::make_unique_for_overwrite<word[]>(bytes / sizeof(word));
}

// A frame's bands are its work, numbered f * bands + k over the run: band k of frame f is rendered
// from its frame's rows, which come as chunks numbered alike, chunk k holding band k's own rows.
// Each stage takes the next number, under one lock:
// - chunks are claimed in turn and read into the buffer of their frame, one of frames_in_flight,
//   once every band of the frame before in that buffer is rendered: by the reader thread, and from a
//   regular file also by a worker that needs a chunk nobody has claimed yet; from a pipe, on several
//   workers, the reader moves chunks into pipes of their own and a worker that needs one copies it;
// - workers take bands in turn and render each, once the chunks it reads are there, into a buffer
//   of the ring of rendered bands, once the writer has written the band before there;
// - the writer writes the bands in turn, each once its whole frame has been read.
// The input's end (or a read error) at a byte ends every stage at the frame it falls in.
//
// Why a file is also read by the workers: one thread copies a busy 1920x1080 frame out of the page
// cache in about 1.1 ms, fewer frames a second than eight render threads take, and pread lets any
// number of threads copy at once. mmap would save the copy, but a file cut short meanwhile would
// end the process with SIGBUS. A pipe is taken in turn by the reader alone, but a read copies under
// the pipe's lock, which the producer's writes wait for: one thread copying every frame out bound a
// run to about 240 such frames a second. splice only moves the pages, so that the copies run on the
// workers, where the rows come into cache for their render.
class frame_stream {
public:
    frame_stream(const frame_renderer& renderer, const frame_input& input, const frame_output& output,
                 std::uint32_t workers)
        : renderer_(renderer),
          input_(input),
          output_(output),
          bands_(renderer.bands()),
          ring_(bands_per_render_thread * workers + 1),
          frames_(frames_in_flight),
          outputs_(ring_),
          rendered_bands_(ring_),
          chunk_read_(std::size_t{frames_in_flight} * bands_),
          band_rendered_(ring_),
          bands_done_(frames_in_flight),
          scratch_(workers),
          waits_(workers),
          cores_(available_cores()),
          pipes_(input.positional() || workers == 1
                     ? std::vector<std::unique_ptr<owned_pipe>>()
                     : chunk_pipes(std::size_t{pipes_per_render_thread} * workers,
                                   renderer.max_chunk_bytes() + 2 * page_bytes)),
          handling_{input.positional() || workers == 1 || !pipes_.empty(), workers == 1} {
        for (std::size_t pipe = 0; pipe < pipes_.size(); ++pipe) free_pipes_.push_back(pipe);
    }

    int run(std::string& error) {
        std::vector<std::thread> threads;
        try {
            threads.emplace_back(&frame_stream::read_ahead, this);
            threads.emplace_back(&frame_stream::write_bands, this);
        } catch (const std::system_error& failure) {
            const std::lock_guard<std::mutex> lock(mutex_);
            fail(exit_output, std::string("cannot start its reader and writer threads: ") +
                                  std::strerror(failure.code().value()));
        }
        // As many render threads as the system starts; this one renders too.
        const bool started = threads.size() == 2;
        for (std::uint32_t worker = 1; started && worker < scratch_.size(); ++worker) {
            try {
                threads.emplace_back(&frame_stream::render_bands, this, worker);
            } catch (const std::system_error&) {
                break;
            }
        }
        render_bands(0);
        for (std::thread& thread : threads) thread.join();
        return result(error);
    }

private:
    std::uint64_t frame_start(std::uint64_t frame) const { return frame * renderer_.frame_bytes(); }
    // Whether the input ends before the end of `frame`.
    bool cut_short(std::uint64_t frame) const { return input_end_ < frame_start(frame + 1); }
    bool chunk_there(std::uint64_t chunk) const { return chunk_read_[chunk % chunk_read_.size()] == chunk + 1; }
    // Whether the next chunk to claim has a frame buffer free.
    bool claimable() const { return claimed_ / bands_ < released_ + frames_in_flight; }

    // Whether the workers read a file themselves, with no thread reading ahead of them: when they
    // take every core, where a reader would be put off for theirs while they wait for its chunks.
    bool workers_read() const { return input_.positional() && scratch_.size() > 1 && scratch_.size() >= cores_; }

    void read_ahead() {
        if (workers_read()) return;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            read_changed_.wait(lock, [&] {
                return failure_ != 0 || input_end_ != no_end || claimable() || oldest_spliced() != nullptr;
            });
            if (failure_ != 0) return;
            const bool more = input_end_ == no_end && claimable();
            spliced_chunk* waiting = oldest_spliced();
            // A chunk in a pipe is copied by the worker that needs it first, or by this thread
            // when it has nothing else to do, so that every frame is read whole.
            if (waiting && (!more || free_pipes_.empty())) copy_spliced(lock, *waiting);
            else if (!more) return;
            else if (!free_pipes_.empty()) splice_next(lock);
            else read_next(lock);
        }
    }

    // A chunk's place in its frame's buffer and in the input.
    struct chunk_place {
        std::uint64_t chunk, start;
        std::span<std::uint32_t> words;
    };

    // A chunk whose bytes wait in a pipe, and whether a thread is copying them out.
    struct spliced_chunk {
        chunk_place place;
        std::size_t pipe;
        bool taken;
    };

    // Under the lock: claims the next chunk, its frame's buffer allocated; none when that fails.
    std::optional<chunk_place> claim_next() {
        const std::uint64_t chunk = claimed_++, frame = chunk / bands_;
        std::unique_ptr<std::uint32_t[]>& pixels = frames_[frame % frames_in_flight];
        if (!pixels && !allocate(pixels, renderer_.frame_bytes())) return std::nullopt;
        const row_span rows = renderer_.own_rows(static_cast<std::uint32_t>(chunk % bands_));
        const std::size_t row_words = renderer_.row_bytes() / 4;
        return chunk_place{chunk, frame_start(frame) + rows.first * renderer_.row_bytes(),
                           {pixels.get() + rows.first * row_words, (rows.end - rows.first) * row_words}};
    }

    // Under the lock, which it leaves while it reads: reads the next chunk into its frame's buffer.
    void read_next(std::unique_lock<std::mutex>& lock) {
        const std::optional<chunk_place> place = claim_next();
        if (!place) return;
        lock.unlock();
        const std::ptrdiff_t got =
            input_.read_at(place->start, std::as_writable_bytes(place->words), cancel_.read_end());
        arrived(lock, *place, got, errno);
    }

    // Under the lock, which it leaves while it moves the bytes: moves the next chunk into a free
    // pipe, to be copied into its frame's buffer by copy_spliced. Where that stops short (the input
    // ended or cannot be spliced, or the pipe filled), reads the chunk in place instead.
    void splice_next(std::unique_lock<std::mutex>& lock) {
        const std::optional<chunk_place> place = claim_next();
        if (!place) return;
        const std::size_t pipe = free_pipes_.back();
        free_pipes_.pop_back();
        lock.unlock();
        const std::span<std::byte> bytes = std::as_writable_bytes(place->words);
        const std::ptrdiff_t moved = input_.splice_next(pipes_[pipe]->write_end(), bytes.size(), cancel_.read_end());
        if (moved == static_cast<std::ptrdiff_t>(bytes.size())) {
            lock.lock();
            spliced_.push_back({*place, pipe, false});
            read_changed_.notify_all();
            wake(wait::chunk, place->chunk);
            return;
        }
        const int code = errno;
        std::ptrdiff_t got = moved;
        if (moved >= 0 || code == EINVAL) {
            const std::size_t held = static_cast<std::size_t>(std::max<std::ptrdiff_t>(moved, 0));
            got = read_held(pipes_[pipe]->read_end(), bytes.first(held)) ? static_cast<std::ptrdiff_t>(held) : -1;
            const std::ptrdiff_t rest =
                got < 0 ? -1 : input_.read_at(place->start + held, bytes.subspan(held), cancel_.read_end());
            got = rest < 0 ? -1 : got + rest;
        }
        const int read_code = moved < 0 && code != EINVAL ? code : errno;
        lock.lock();
        free_pipes_.push_back(pipe);
        // An input that cannot be spliced is read in place from now on.
        if (moved < 0 && code == EINVAL) free_pipes_.clear();
        lock.unlock();
        arrived(lock, *place, got, read_code);
    }

    // Under the lock: the chunk that waits in a pipe longest for a thread to copy it out.
    spliced_chunk* oldest_spliced() {
        for (spliced_chunk& chunk : spliced_)
            if (!chunk.taken) return &chunk;
        return nullptr;
    }

    // Under the lock: the spliced chunk `chunk`, when no thread copies it out yet.
    spliced_chunk* waiting_spliced(std::uint64_t chunk) {
        for (spliced_chunk& entry : spliced_)
            if (!entry.taken && entry.place.chunk == chunk) return &entry;
        return nullptr;
    }

    // Under the lock, which it leaves while it copies: copies a spliced chunk out of its pipe into
    // its frame's buffer, its rows in cache then for clearing their fourth byte.
    void copy_spliced(std::unique_lock<std::mutex>& lock, spliced_chunk& waiting) {
        const chunk_place place = waiting.place;
        const std::size_t pipe = waiting.pipe;
        waiting.taken = true;
        lock.unlock();
        const bool copied = read_held(pipes_[pipe]->read_end(), std::as_writable_bytes(place.words));
        const int code = errno;
        lock.lock();
        std::erase_if(spliced_, [&](const spliced_chunk& entry) { return entry.place.chunk == place.chunk; });
        free_pipes_.push_back(pipe);
        lock.unlock();
        arrived(lock, place, copied ? static_cast<std::ptrdiff_t>(place.words.size_bytes()) : -1, code);
    }

    // Outside the lock, which it takes: `got` bytes of `place` have come (-1: a read error `code`).
    void arrived(std::unique_lock<std::mutex>& lock, const chunk_place& place, std::ptrdiff_t got, int code) {
        const bool whole = got == static_cast<std::ptrdiff_t>(place.words.size_bytes());
        if (whole && handling_.frame_fourth_byte_clear) clear_fourth_byte(place.words);
        lock.lock();
        if (whole) {
            chunk_read_[place.chunk % chunk_read_.size()] = place.chunk + 1;
            const std::uint64_t frames_read = read_ / bands_;
            while (chunk_there(read_)) ++read_;
            if (read_ / bands_ != frames_read) band_ready_.notify_one();
        } else {
            end_input(place.start + static_cast<std::uint64_t>(std::max<std::ptrdiff_t>(got, 0)), got < 0 ? code : 0);
        }
        read_changed_.notify_all();
        wake(wait::chunk, place.chunk);
    }

    // Under the lock: the input ends at byte `end`, by a read error `code` (or 0).
    void end_input(std::uint64_t end, int code) {
        if (end >= input_end_) return;
        input_end_ = end;
        read_error_ = code;
        band_ready_.notify_one();
        wake_workers();
    }

    template <typename word>
    bool allocate(std::unique_ptr<word[]>& buffer, std::size_t bytes) {
        try {
            buffer = buffer_of<word>(bytes);
            return true;
        } catch (const std::bad_alloc&) {
            fail(exit_input, "not enough memory for its frame buffers");
            return false;
        }
    }

    void render_bands(std::uint32_t worker) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const std::uint64_t band = taken_, frame = band / bands_;
            if (failure_ != 0 || cut_short(frame)) return;
            ++taken_;
            if (!await_rows(lock, worker, band)) return;
            // A frame cut short meanwhile is never written: its bands wait for no room. A worker that
            // waits reads the rows the writer waits for, which nobody else may be reading.
            for (;;) {
                if (failure_ != 0 || cut_short(frame)) return;
                if (band < written_ + ring_) break;
                if (workers_read() && claimed_ < (written_ / bands_ + 1) * bands_ && claimable()) read_next(lock);
                else wait_for(lock, worker, wait::room, band);
            }
            std::vector<std::uint32_t>& out = outputs_[band % ring_];
            if (out.empty() && !written_buffers_.empty()) {
                out.swap(written_buffers_.back());
                written_buffers_.pop_back();
            }
            const std::uint32_t* pixels = frames_[frame % frames_in_flight].get();
            lock.unlock();
            rendered_band rendered;
            try {
                rendered = renderer_.render_band(pixels, static_cast<std::uint32_t>(band % bands_), out,
                                                 scratch_[worker], handling_);
            } catch (const std::bad_alloc&) {
                lock.lock();
                fail(exit_input, "not enough memory for its frame buffers");
                return;
            }
            lock.lock();
            rendered_bands_[band % ring_] = rendered;
            band_done(band);
        }
    }

    // Under the lock, which it may leave: waits until the chunks that `band` reads are there,
    // reading from a file those nobody has claimed, before it waits for any that another thread is
    // reading, so that their reads overlap; false when the run stops or the frame is cut short.
    bool await_rows(std::unique_lock<std::mutex>& lock, std::uint32_t worker, std::uint64_t band) {
        const std::uint64_t frame = band / bands_, first_chunk = frame * bands_;
        const row_span rows = renderer_.rows_read(static_cast<std::uint32_t>(band % bands_));
        const std::uint64_t last = first_chunk + renderer_.band_of_row(rows.end - 1);
        for (std::uint64_t chunk = first_chunk + renderer_.band_of_row(rows.first); chunk <= last;) {
            if (failure_ != 0 || cut_short(frame)) return false;
            if (chunk_there(chunk)) ++chunk;
            else if (spliced_chunk* waiting = waiting_spliced(chunk)) copy_spliced(lock, *waiting);
            else if (input_.positional() && claimed_ <= last && claimable()) read_next(lock);
            else wait_for(lock, worker, wait::chunk, chunk);
        }
        return true;
    }

    // What a worker waits for: a chunk to come (or be spliced), or room for a band in the ring.
    enum class wait { none, chunk, room };
    struct worker_wait {
        std::condition_variable wake;
        wait what = wait::none;
        std::uint64_t number = 0;
    };

    // Under the lock: waits until the worker is woken for `number`, or for every worker.
    void wait_for(std::unique_lock<std::mutex>& lock, std::uint32_t worker, wait what, std::uint64_t number) {
        worker_wait& waiting = waits_[worker];
        waiting.what = what;
        waiting.number = number;
        waiting.wake.wait(lock);
        waiting.what = wait::none;
    }

    // Under the lock: wakes the workers that wait for chunk `number`, or for room for bands up to
    // `number`, so that no other worker wakes to find it cannot proceed.
    void wake(wait what, std::uint64_t number) {
        for (worker_wait& waiting : waits_)
            if (waiting.what == what && (what == wait::chunk ? waiting.number == number : waiting.number <= number))
                waiting.wake.notify_one();
    }

    // Under the lock: wakes every waiting worker, for a change that may let any proceed.
    void wake_workers() {
        for (worker_wait& waiting : waits_)
            if (waiting.what != wait::none) waiting.wake.notify_one();
    }

    // Under the lock: `band` is rendered; a frame whose bands all are frees its buffer.
    void band_done(std::uint64_t band) {
        band_rendered_[band % ring_] = band + 1;
        if (band == written_) band_ready_.notify_one();
        if (++bands_done_[band / bands_ % frames_in_flight] != bands_) return;
        while (bands_done_[released_ % frames_in_flight] == bands_) {
            bands_done_[released_ % frames_in_flight] = 0;
            ++released_;
        }
        read_changed_.notify_all();
        wake_workers();
    }

    void write_bands() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (std::uint64_t band = 0;; ++band) {
            const std::uint64_t frame = band / bands_;
            band_ready_.wait(lock, [&] {
                return failure_ != 0 || cut_short(frame) ||
                       (band_rendered_[band % ring_] == band + 1 && read_ >= (frame + 1) * bands_);
            });
            if (failure_ != 0 || cut_short(frame)) return;
            const rendered_band rendered = rendered_bands_[band % ring_];
            lock.unlock();
            const bool wrote = write_band(rendered);
            const int code = errno;
            lock.lock();
            if (!wrote) {
                fail(exit_output, "writing frame " + std::to_string(frame + 1) + ": " + std::strerror(code));
                return;
            }
            ++written_;
            written_buffers_.push_back(std::move(outputs_[band % ring_]));
            // From a file, workers that wait for room read the chunks of the frame now written.
            if (workers_read() && written_ % bands_ == 0) wake_workers();
            else wake(wait::room, written_ + ring_ - 1);
        }
    }

    // Writes a band, setting its fourth byte first where the worker left it, a piece at a time while
    // the piece is in cache for the write's copy.
    bool write_band(const rendered_band& band) const {
        if (band.opaque) return output_.write(std::as_bytes(band.words));
        for (std::size_t at = 0; at < band.words.size(); at += words_per_write) {
            const std::span<std::uint32_t> piece =
                band.words.subspan(at, std::min(words_per_write, band.words.size() - at));
            make_opaque(piece);
            if (!output_.write(std::as_bytes(piece))) return false;
        }
        return true;
    }

    // Under the lock: stops every stage, a read waiting for input too, with the exit code and why.
    void fail(int code, std::string why) {
        if (failure_ == 0) {
            failure_ = code;
            failure_error_ = std::move(why);
        }
        read_changed_.notify_all();
        band_ready_.notify_one();
        wake_workers();
        cancel_.cancel();
    }

    int result(std::string& error) {
        if (failure_ != 0) {
            error = failure_error_;
            return failure_;
        }
        input_.consumed(input_end_);
        const std::uint64_t frame = input_end_ / renderer_.frame_bytes(), extra = input_end_ % renderer_.frame_bytes();
        if (read_error_ != 0) error = "reading frame " + std::to_string(frame + 1) + ": " + std::strerror(read_error_);
        else if (extra != 0)
            error = "the input ends inside frame " + std::to_string(frame + 1) + ": " + std::to_string(extra) +
                    " of its " + std::to_string(renderer_.frame_bytes()) + " bytes (check --size and the pixel format)";
        return error.empty() ? exit_success : exit_input;
    }

    const frame_renderer& renderer_;
    const frame_input& input_;
    const frame_output& output_;
    const std::uint64_t bands_, ring_;
    const cancel_pipe cancel_;

    std::mutex mutex_;
    // The reader waits for read_changed_, the writer for band_ready_.
    std::condition_variable read_changed_, band_ready_;
    // Chunks claimed and read (the leading ones whole); bands taken, rendered and written; frames
    // whose bands are all rendered (their buffers free).
    std::uint64_t claimed_ = 0, read_ = 0, taken_ = 0, written_ = 0, released_ = 0;
    std::uint64_t input_end_ = no_end;
    int read_error_ = 0, failure_ = 0;
    std::string failure_error_;
    std::vector<std::unique_ptr<std::uint32_t[]>> frames_;  // allocated when first used
    // The ring of rendered bands: each buffer, allocated when first used, and where its band lies.
    std::vector<std::vector<std::uint32_t>> outputs_;
    // Buffers of bands written, for the next bands: a run touches as few as its workers need.
    std::vector<std::vector<std::uint32_t>> written_buffers_;
    std::vector<rendered_band> rendered_bands_;
    // The number + 1 of the chunk read whole, or of the band rendered, last in each place.
    std::vector<std::uint64_t> chunk_read_, band_rendered_;
    std::vector<std::uint32_t> bands_done_;  // of the frame in each frame buffer
    std::vector<render_scratch> scratch_;    // one per worker
    std::vector<worker_wait> waits_;         // one per worker
    const std::uint32_t cores_;              // that the process may run on
    // A stream's chunks on their way to several workers: the pipes they are spliced into, those
    // free, and the chunks in them, oldest first.
    const std::vector<std::unique_ptr<owned_pipe>> pipes_;
    std::vector<std::size_t> free_pipes_;
    std::vector<spliced_chunk> spliced_;
    // The fourth byte of a frame's words is cleared by the thread that copies them in while they are
    // in cache, save on a pipe read by one thread alone for several workers, which frame what they
    // render then; with one worker the writer, idle most of the time, sets it in the bands.
    const band_handling handling_;
};

}  // namespace

std::uint64_t stream_bytes(const frame_renderer& renderer, std::uint32_t workers) {
    const std::uint64_t ring = std::uint64_t{bands_per_render_thread} * workers + 1;
    // A pipe's chunks that wait in pipes of the run's own.
    const std::uint64_t spliced =
        workers > 1 ? std::uint64_t{pipes_per_render_thread} * workers * renderer.max_chunk_bytes() : 0;
    return std::uint64_t{frames_in_flight} * renderer.frame_bytes() + ring * renderer.band_buffer_bytes() +
           std::uint64_t{workers} * renderer.scratch_bytes() + spliced;
}

int stream_frames(const frame_renderer& renderer, const frame_input& input, const frame_output& output,
                  std::uint32_t workers, std::string& error) {
    frame_stream stream(renderer, input, output, workers);
    return stream.run(error);
}

}  // namespace mervalo::tool
