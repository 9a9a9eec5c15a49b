#include "render_png.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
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

// The nearest entry of a palette to each colour: the least sum of the squared differences of the four
// channels, ties to the lower index, and a fully transparent colour the first fully transparent
// entry (the colour under transparency does not show). Each worker keeps the colours it has looked
// up, as a result of pixel art repeats few.
class nearest_entries {
public:
    explicit nearest_entries(const indexed_palette& palette) : entries_(palette.entries) {
        const auto transparent = std::find_if(entries_.begin(), entries_.end(), [](std::uint32_t e) { return e >> 24 == 0; });
        if (transparent != entries_.end()) transparent_ = *transparent;
    }

    struct cache {
        std::vector<std::uint64_t> known = std::vector<std::uint64_t>(cache_size);  // entry << 32 | colour, 0 for none
    };

    void map(std::span<std::uint32_t> colours, cache& seen) const {
        for (std::uint32_t& colour : colours) {
            std::uint64_t& slot = seen.known[(colour * 2654435761u) >> (32 - cache_bits)];
            if (slot == 0 || static_cast<std::uint32_t>(slot) != colour) slot = std::uint64_t{nearest(colour)} << 32 | colour;
            colour = static_cast<std::uint32_t>(slot >> 32);
        }
    }

private:
    static constexpr unsigned cache_bits = 12;
    static constexpr std::size_t cache_size = std::size_t{1} << cache_bits;

    std::uint32_t nearest(std::uint32_t colour) const {
        if (colour >> 24 == 0 && transparent_) return *transparent_;
        std::uint32_t best = entries_.front();
        std::uint64_t least = std::numeric_limits<std::uint64_t>::max();
        for (const std::uint32_t entry : entries_) {
            std::uint64_t distance = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const int difference = static_cast<int>(colour >> shift & 0xFF) - static_cast<int>(entry >> shift & 0xFF);
                distance += static_cast<std::uint64_t>(difference * difference);
            }
            if (distance < least) {
                least = distance;
                best = entry;
            }
        }
        return best;
    }

    std::vector<std::uint32_t> entries_;
    std::optional<std::uint32_t> transparent_;
};

// A worker's room: the scratch of its render, the rows of its band and the colours it mapped.
struct band_room {
    render_scratch scratch;
    std::vector<std::uint32_t> rows;
    nearest_entries::cache mapped;
};

// Encodes the result in `layout`; false when a pixel is not in its palette (what the sink holds is
// then incomplete) as
// encoded; with `mapping`, every pixel is first mapped to its nearest entry of the layout's palette.
bool encode_result(const request_render& render, const png_layout& layout, const nearest_entries* mapping,
                   png_compression level, band_runner& bands, std::vector<band_room>& rooms, byte_sink& sink,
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
        if (mapping) mapping->map({room.rows.data(), words}, room.mapped);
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
    if (work.palette == palette_mapping::nearest_source) {
        const nearest_entries mapping(source.palette);
        encode_result(render, layout, &mapping, level, bands, rooms, sink, render_nanoseconds);
    } else if (const std::int64_t before_last_stage = render_nanoseconds;
               !encode_result(render, layout, nullptr, level, bands, rooms, sink, render_nanoseconds)) {
        sink.restart();
        render_nanoseconds = before_last_stage;
        layout.palette = {};
        encode_result(render, layout, nullptr, level, bands, rooms, sink, render_nanoseconds);
    }
    if (render_time) *render_time += std::chrono::nanoseconds(render_nanoseconds.load());
}

}  // namespace mervalo::tool
