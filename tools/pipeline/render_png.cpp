#include "render_png.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "upscale.h"

namespace mervalo::tool {
namespace {

// The encoded bands of one result, written in row order by whichever worker finds the next one
// ready, one worker at a time and outside the lock.
class ordered_bands {
public:
    ordered_bands(std::uint32_t count, byte_sink& sink) : ready_(count), sink_(sink) {}

    void deliver(std::uint32_t k, png_piece piece) {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_[k] = std::move(piece);
        if (writing_) return;
        writing_ = true;
        while (next_ < ready_.size() && ready_[next_]) {
            const png_piece next = std::move(*ready_[next_]);
            ready_[next_++].reset();
            lock.unlock();
            sink_.write(next.bytes);
            checksum_ = png_band_encoder::joined(checksum_, next);
            lock.lock();
        }
        writing_ = false;
    }

    // Once every band is delivered.
    std::uint32_t checksum() const { return checksum_; }

private:
    std::mutex mutex_;
    std::vector<std::optional<png_piece>> ready_;
    std::size_t next_ = 0;
    bool writing_ = false;
    std::uint32_t checksum_ = 1;
    byte_sink& sink_;
};

// A worker's room: the scratch of its render and the rows of its band.
struct band_room {
    render_scratch scratch;
    std::vector<std::uint32_t> rows;
};

// Encodes the result in `layout`; false when a pixel is not in its palette (what the sink holds is
// then incomplete).
bool encode_result(const request_render& render, const png_layout& layout, png_compression level,
                   band_runner& bands, std::vector<band_room>& rooms, byte_sink& sink,
                   std::atomic<std::int64_t>& render_nanoseconds) {
    const png_band_encoder encoder(layout, level);
    sink.write(encoder.head());
    ordered_bands written(render.bands(), sink);
    std::atomic<bool> outside_palette{false};
    bands.run(render.bands(), [&](std::uint32_t k, std::uint32_t worker) {
        if (outside_palette) return;
        const row_span rows = render.band(k);
        band_room& room = rooms[worker];
        const std::size_t words = std::size_t{rows.end - rows.first} * render.width();
        if (room.rows.size() < words) room.rows.resize(words);
        const auto started = std::chrono::steady_clock::now();
        render.render_rows(rows.first, rows.end, room.rows.data(), render.width(), room.scratch);
        render_nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now() - started).count();
        png_piece piece;
        if (!encoder.encode(rows.first, rows.end - rows.first, room.rows.data(), render.width(), piece)) {
            outside_palette = true;
            return;
        }
        written.deliver(k, std::move(piece));
    });
    if (outside_palette) return false;
    sink.write(encoder.tail(written.checksum()));
    return true;
}

}  // namespace

void render_png(const plugin& filters, const request& work, const image& source, bool truecolour,
                png_compression level, band_runner& bands, byte_sink& sink, std::chrono::nanoseconds* render_time) {
    const auto started = std::chrono::steady_clock::now();
    const request_render render(filters, work, source, bands);
    // The stages before the last, rendered whole, count as they took.
    std::atomic<std::int64_t> render_nanoseconds{
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count()};
    std::vector<band_room> rooms(bands.workers());
    png_layout layout{render.width(), render.height(), source.has_alpha, truecolour ? indexed_palette{} : source.palette};
    const std::int64_t before_last_stage = render_nanoseconds;
    if (!encode_result(render, layout, level, bands, rooms, sink, render_nanoseconds)) {
        sink.restart();
        render_nanoseconds = before_last_stage;
        layout.palette = {};
        encode_result(render, layout, level, bands, rooms, sink, render_nanoseconds);
    }
    if (render_time) *render_time += std::chrono::nanoseconds(render_nanoseconds.load());
}

}  // namespace mervalo::tool
