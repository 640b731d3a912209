// mkv.cpp -- the few Matroska (EBML) elements a stream of raw frames needs
//
// An element is its ID, its size as a variable-length integer and its data. Sizes are
// written in eight bytes (a marker byte of 0x01 and seven bytes of size), which every
// reader takes; the segment's size is left unknown, as a stream's is.
#include "mkv.h"

#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Element IDs, their marker bits included.
constexpr std::uint32_t EBML = 0x1A45DFA3;
constexpr std::uint32_t EBML_VERSION = 0x4286;
constexpr std::uint32_t EBML_READ_VERSION = 0x42F7;
constexpr std::uint32_t EBML_MAX_ID_LENGTH = 0x42F2;
constexpr std::uint32_t EBML_MAX_SIZE_LENGTH = 0x42F3;
constexpr std::uint32_t DOC_TYPE = 0x4282;
constexpr std::uint32_t DOC_TYPE_VERSION = 0x4287;
constexpr std::uint32_t DOC_TYPE_READ_VERSION = 0x4285;
constexpr std::uint32_t SEGMENT = 0x18538067;
constexpr std::uint32_t INFO = 0x1549A966;
constexpr std::uint32_t TIMESTAMP_SCALE = 0x2AD7B1;
constexpr std::uint32_t MUXING_APP = 0x4D80;
constexpr std::uint32_t WRITING_APP = 0x5741;
constexpr std::uint32_t TRACKS = 0x1654AE6B;
constexpr std::uint32_t TRACK_ENTRY = 0xAE;
constexpr std::uint32_t TRACK_NUMBER = 0xD7;
constexpr std::uint32_t TRACK_UID = 0x73C5;
constexpr std::uint32_t TRACK_TYPE = 0x83;
constexpr std::uint32_t FLAG_LACING = 0x9C;
constexpr std::uint32_t CODEC_ID = 0x86;
constexpr std::uint32_t DEFAULT_DURATION = 0x23E383;
constexpr std::uint32_t VIDEO = 0xE0;
constexpr std::uint32_t PIXEL_WIDTH = 0xB0;
constexpr std::uint32_t PIXEL_HEIGHT = 0xBA;
constexpr std::uint32_t COLOUR_SPACE = 0x2EB524;
constexpr std::uint32_t CLUSTER = 0x1F43B675;
constexpr std::uint32_t CLUSTER_TIMESTAMP = 0xE7;
constexpr std::uint32_t SIMPLE_BLOCK = 0xA3;

constexpr std::uint64_t NS_PER_TICK = 1000; // block times in microseconds
constexpr std::uint64_t TRACK = 1;
constexpr std::uint64_t VIDEO_TRACK = 1;
constexpr std::size_t SIZE_BYTES = 8;

void put_id(Bytes& out, std::uint32_t id) {
    bool started = false;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<std::uint8_t>(id >> shift);
        started = started || byte != 0;
        if (started) {
            out.push_back(byte);
        }
    }
}

void put_size(Bytes& out, std::uint64_t size) {
    out.push_back(0x01);
    for (int shift = 48; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(size >> shift));
    }
}

void put_element(Bytes& out, std::uint32_t id, const Bytes& data) {
    put_id(out, id);
    put_size(out, data.size());
    out.insert(out.end(), data.begin(), data.end());
}

void put_uint(Bytes& out, std::uint32_t id, std::uint64_t value) {
    Bytes data;
    for (int shift = 56; shift >= 0; shift -= 8) {
        if (value >> shift != 0 || shift == 0) {
            data.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    put_element(out, id, data);
}

void put_string(Bytes& out, std::uint32_t id, const std::string& text) {
    put_element(out, id, Bytes(text.begin(), text.end()));
}

} // namespace

std::vector<std::uint8_t> mkv_header(int width, int height, std::uint64_t frame_ns) {
    Bytes ebml;
    put_uint(ebml, EBML_VERSION, 1);
    put_uint(ebml, EBML_READ_VERSION, 1);
    put_uint(ebml, EBML_MAX_ID_LENGTH, 4);
    put_uint(ebml, EBML_MAX_SIZE_LENGTH, SIZE_BYTES);
    put_string(ebml, DOC_TYPE, "matroska");
    put_uint(ebml, DOC_TYPE_VERSION, 4);
    put_uint(ebml, DOC_TYPE_READ_VERSION, 2);

    Bytes info;
    put_uint(info, TIMESTAMP_SCALE, NS_PER_TICK);
    put_string(info, MUXING_APP, "demo-capture");
    put_string(info, WRITING_APP, "demo-capture");

    Bytes video;
    put_uint(video, PIXEL_WIDTH, static_cast<std::uint64_t>(width));
    put_uint(video, PIXEL_HEIGHT, static_cast<std::uint64_t>(height));
    put_element(video, COLOUR_SPACE, {'I', '4', '2', '0'});
    Bytes track;
    put_uint(track, TRACK_NUMBER, TRACK);
    put_uint(track, TRACK_UID, TRACK);
    put_uint(track, TRACK_TYPE, VIDEO_TRACK);
    put_uint(track, FLAG_LACING, 0);
    put_string(track, CODEC_ID, "V_UNCOMPRESSED");
    put_uint(track, DEFAULT_DURATION, frame_ns);
    put_element(track, VIDEO, video);
    Bytes tracks;
    put_element(tracks, TRACK_ENTRY, track);

    Bytes out;
    put_element(out, EBML, ebml);
    put_id(out, SEGMENT);
    out.insert(out.end(), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}); // size unknown
    put_element(out, INFO, info);
    put_element(out, TRACKS, tracks);
    return out;
}

std::vector<std::uint8_t> mkv_frame_head(std::int64_t time_us, std::size_t frame_bytes) {
    // The block: its track (a one-byte variable-length integer), its time relative to
    // the cluster's (0: the cluster's own), its flags (a key frame), then the frame.
    const Bytes block_head = {0x80 | TRACK, 0x00, 0x00, 0x80};
    Bytes timestamp;
    put_uint(timestamp, CLUSTER_TIMESTAMP, static_cast<std::uint64_t>(time_us));
    Bytes out;
    put_id(out, CLUSTER);
    put_size(out, timestamp.size() + 1 + SIZE_BYTES + block_head.size() + frame_bytes);
    out.insert(out.end(), timestamp.begin(), timestamp.end());
    put_id(out, SIMPLE_BLOCK);
    put_size(out, block_head.size() + frame_bytes);
    out.insert(out.end(), block_head.begin(), block_head.end());
    return out;
}
