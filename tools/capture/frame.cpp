// frame.cpp -- reads the back buffer before a swap, and writes frames as PPM and PNG files
#include "frame.h"

#include "display.h"

#include <SDL_opengl.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

// Most significant byte first, the order PNG uses: the shifts 24, 16, 8, 0 turn 800 (0x320) into
// 00 00 03 20.
void put_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Appends one PNG chunk: length, four-letter type, data, CRC. The length counts the data alone,
// while the CRC covers type and data. type must have at least four characters.
void put_chunk(std::vector<std::uint8_t>& out, const char* type,
               const std::vector<std::uint8_t>& data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    // An index and not a pointer, because the inserts below may move out's storage.
    const std::size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0, out.data() + type_at, static_cast<uInt>(4 + data.size()));
    put_be32(out, static_cast<std::uint32_t>(crc));
}

// Predicts a byte as whichever neighbour lies nearest to left + up - up_left. With left 10, up 20,
// up_left 12, p is 18 and the distances are 8, 2 and 6, so up wins. Ties go to left, then up: a
// PNG decoder repeats this choice, so the order must stay.
std::uint8_t paeth(int left, int up, int up_left) {
    const int p = left + up - up_left;
    const int pa = std::abs(p - left);
    const int pb = std::abs(p - up);
    const int pc = std::abs(p - up_left);
    if (pa <= pb && pa <= pc) {
        return static_cast<std::uint8_t>(left);
    }
    return static_cast<std::uint8_t>(pb <= pc ? up : up_left);
}

// One row filtered four ways (none, sub, up, Paeth); the one with the smallest sum
// of magnitudes, the usual guess at what deflates best, goes out.
void filter_row(const std::uint8_t* row, const std::uint8_t* above, std::size_t row_bytes,
                std::vector<std::uint8_t>& out) {
    // Scratch rows kept from call to call, one set per thread, so filtering does not allocate for
    // every row.
    static thread_local std::array<std::vector<std::uint8_t>, 4> filtered;
    for (std::vector<std::uint8_t>& way : filtered) {
        way.resize(row_bytes);
    }
    std::array<long, 4> cost{};
    for (std::size_t i = 0; i < row_bytes; ++i) {
        // A pixel is 3 bytes, so i - 3 is the same colour one pixel to the left. Neighbours
        // outside the picture count as 0.
        const int left = i >= 3 ? row[i - 3] : 0;
        const int up = above ? above[i] : 0;
        const int up_left = above && i >= 3 ? above[i - 3] : 0;
        filtered[0][i] = row[i];
        // Differences wrap modulo 256 and the decoder's addition wraps back: 5 - 250 is stored as
        // 11.
        filtered[1][i] = static_cast<std::uint8_t>(row[i] - left);
        filtered[2][i] = static_cast<std::uint8_t>(row[i] - up);
        filtered[3][i] = static_cast<std::uint8_t>(row[i] - paeth(left, up, up_left));
        for (std::size_t f = 0; f < 4; ++f) {
            // Read as signed, so a stored 255 costs 1, as a small step down should.
            cost[f] += std::abs(static_cast<int>(static_cast<std::int8_t>(filtered[f][i])));
        }
    }
    // The filter numbers PNG defines, by index into filtered; 3 (average) is not tried, hence the
    // jump to 4.
    static constexpr std::array<std::uint8_t, 4> PNG_FILTER = {0, 1, 2, 4};
    const std::size_t best =
        static_cast<std::size_t>(std::min_element(cost.begin(), cost.end()) - cost.begin());
    out.push_back(PNG_FILTER[best]);
    out.insert(out.end(), filtered[best].begin(), filtered[best].end());
}

bool write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    const bool written = std::fwrite(data, 1, size, f) == size;
    // fclose comes first so that the file is closed even after a short write. Its result counts
    // too, since buffered bytes may fail only when flushed.
    return std::fclose(f) == 0 && written;
}

} // namespace

// Needs a current GL context on the calling thread. Rows are a multiple of four bytes, so the
// default pack alignment adds no padding.
void gl_read_bgra_into(std::vector<std::uint8_t>& bgra, int width, int height) {
    bgra.resize(std::size_t(width) * height * 4);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
}

void bgra_to_rgb(const std::vector<std::uint8_t>& bgra, std::vector<std::uint8_t>& rgb, int width,
                 int height) {
    const std::size_t row_bytes = std::size_t(width) * 3;
    rgb.resize(row_bytes * height);
    for (int y = 0; y < height; ++y) {
        // Flips the picture: output row 0 comes from input row height - 1.
        const std::uint8_t* in = &bgra[std::size_t(width) * 4 * (height - 1 - y)];
        std::uint8_t* out = &rgb[row_bytes * y];
        for (int x = 0; x < width; ++x, in += 4, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
}

void gl_read_frame_into(std::vector<std::uint8_t>& frame) {
    static thread_local std::vector<std::uint8_t> bgra;
    gl_read_bgra_into(bgra);
    bgra_to_rgb(bgra, frame);
}

// A reused buffer keeps its old size and contents, so the caller must resize and overwrite it.
std::shared_ptr<std::vector<std::uint8_t>> FramePool::take() {
    std::unique_ptr<std::vector<std::uint8_t>> buffer;
    {
        std::lock_guard<std::mutex> lock(spares_->mutex);
        if (!spares_->buffers.empty()) {
            buffer = std::move(spares_->buffers.back());
            spares_->buffers.pop_back();
        }
    }
    if (!buffer) {
        buffer = std::make_unique<std::vector<std::uint8_t>>();
    }
    // The deleter holds its own reference to the spares, so a frame may be let go after the pool
    // is gone.
    return {buffer.release(), [spares = spares_](std::vector<std::uint8_t>* frame) {
                // Owned again before anything can throw: if push_back fails, back still frees the
                // frame, and no exception leaves the deleter.
                std::unique_ptr<std::vector<std::uint8_t>> back(frame);
                try {
                    std::lock_guard<std::mutex> lock(spares->mutex);
                    spares->buffers.push_back(std::move(back));
                } catch (...) {
                    // No room to keep it: it is freed.
                }
            }};
}

std::vector<std::uint8_t> gl_read_frame() {
    std::vector<std::uint8_t> frame;
    gl_read_frame_into(frame);
    return frame;
}

bool frame_write_ppm(const std::vector<std::uint8_t>& frame, const std::string& path) {
    std::string header =
        "P6\n" + std::to_string(SCREEN_WIDTH) + " " + std::to_string(SCREEN_HEIGHT) + "\n255\n";
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    return write_file(path, bytes.data(), bytes.size());
}

std::vector<std::uint8_t> frame_png(const std::vector<std::uint8_t>& frame, int width, int height) {
    const std::size_t row_bytes = std::size_t(width) * 3;
    // filter_row indexes without checks, so the size must match exactly here.
    if (width <= 0 || height <= 0 || frame.size() != row_bytes * height) {
        return {};
    }
    std::vector<std::uint8_t> rows;
    // Each row gains one byte for its filter number: 2401 bytes at a width of 800.
    rows.reserve((row_bytes + 1) * height);
    for (int y = 0; y < height; ++y) {
        // The row above is passed unfiltered, because the filters predict from original bytes.
        filter_row(&frame[y * row_bytes], y > 0 ? &frame[(y - 1) * row_bytes] : nullptr, row_bytes,
                   rows);
    }
    // Goes into compress2 as the room available, enough for the worst case, and comes back as the
    // length used, to which packed is then cut.
    uLongf packed_size = compressBound(static_cast<uLong>(rows.size()));
    std::vector<std::uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, rows.data(), static_cast<uLong>(rows.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        return {};
    }
    packed.resize(packed_size);

    std::vector<std::uint8_t> header;
    put_be32(header, static_cast<std::uint32_t>(width));
    put_be32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, filtered, no interlace
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", packed);
    put_chunk(png, "IEND", {});
    return png;
}
