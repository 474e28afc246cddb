#pragma once

// Cuts a byte stream into pieces of one exact size. Bytes that do not fill a piece wait for the next
// Feed; Flush hands them on as a short last piece, Reset drops them. A chunk size of 0 hands every
// fed block on as it is.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace host::pulse {

class BufferChunker {
public:
    explicit BufferChunker(size_t chunkBytes = 0) : chunk_(chunkBytes) { buffer_.reserve(chunkBytes); }

    size_t ChunkBytes() const { return chunk_; }
    // Inside emit: how many bytes of the current Feed lie before the end of the piece handed on.
    size_t ConsumedInFeed() const { return consumed_; }
    size_t Pending() const { return buffer_.size(); }
    void Reset() { buffer_.clear(); }

    // Hands on the part-filled piece, if any, and empties it.
    template <typename Emit>
    void Flush(Emit&& emit) {
        consumed_ = 0;
        if (buffer_.empty()) return;
        emit(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

    // data may be null: that many bytes of silence (a gap the server reported).
    template <typename Emit>
    void Feed(const uint8_t* data, size_t bytes, Emit&& emit) {
        consumed_ = 0;
        if (chunk_ == 0) {
            if (bytes == 0) return;
            consumed_ = bytes;
            if (data) {
                emit(data, bytes);
            } else {
                buffer_.assign(bytes, 0);
                emit(buffer_.data(), bytes);
                buffer_.clear();
            }
            return;
        }
        while (bytes > 0) {
            if (buffer_.empty() && data && bytes >= chunk_) {
                consumed_ += chunk_;
                emit(data, chunk_);   // a whole piece straight from the source: no copy
                data += chunk_;
                bytes -= chunk_;
                continue;
            }
            const size_t take = std::min(bytes, chunk_ - buffer_.size());
            const size_t old = buffer_.size();
            buffer_.resize(old + take);
            if (data) {
                std::memcpy(buffer_.data() + old, data, take);
                data += take;
            } else {
                std::memset(buffer_.data() + old, 0, take);
            }
            bytes -= take;
            consumed_ += take;
            if (buffer_.size() == chunk_) {
                emit(buffer_.data(), chunk_);
                buffer_.clear();
            }
        }
    }

private:
    size_t chunk_;
    size_t consumed_ = 0;
    std::vector<uint8_t> buffer_;
};

}  // namespace host::pulse
