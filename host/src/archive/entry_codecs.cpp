#include "archive/entry_codecs.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace qv::archive {

namespace {

constexpr std::size_t kOut = 64 * 1024;
// lc/lp/pb in one byte and the dictionary size: the LZMA1 properties.
constexpr unsigned kLzmaPropsSize = 5;

// Tracks how much input a library stream still holds.
template <class Stream, class Ptr, class Len>
struct Feeder {
  Stream& s;
  Ptr Stream::*next;
  Len Stream::*avail;
  bool has_input() const { return s.*avail != 0; }
  void set(std::string_view run) {
    s.*next = reinterpret_cast<Ptr>(const_cast<char*>(run.data()));
    s.*avail = static_cast<Len>(run.size());
  }
};

// The loop every streaming library decoder shares: keep input available,
// call `step` with the output buffer, pass what it produced on, and stop at
// the end of the stream. `step` answers whether the stream has ended (or a
// failure) and how many output bytes it wrote; a call that produced nothing
// after the input ran out means the entry was cut short.
template <class Feed, class Step>
Status pump(ByteSource& in, const ByteSink& out, Feed& feed, Step&& step) {
  char buffer[kOut];
  bool input_done = false;
  for (;;) {
    if (!feed.has_input() && !input_done) {
      auto run = in.next();
      if (!run) return run.failure();
      if (run->empty())
        input_done = true;
      else
        feed.set(*run);
    }
    std::size_t produced = 0;
    auto ended = step(buffer, produced);
    if (!ended) return ended.failure();
    if (produced > 0)
      if (auto st = out(buffer, produced); !st) return st;
    if (*ended) return {};
    if (produced == 0 && input_done && !feed.has_input()) return ends_early();
  }
}

}  // namespace

Status decode_stored(ByteSource& in, const ByteSink& out) {
  for (;;) {
    auto run = in.next();
    if (!run) return run.failure();
    if (run->empty()) return {};
    if (auto st = out(run->data(), run->size()); !st) return st;
  }
}

Status decode_deflate(ByteSource& in, const ByteSink& out) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return fail("cannot start the deflate decoder");
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, inflateEnd);
  Feeder<z_stream, Bytef*, uInt> feed{z, &z_stream::next_in, &z_stream::avail_in};
  return pump(in, out, feed, [&](char* buffer, std::size_t& produced) -> Result<bool> {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = kOut;
    int rc = inflate(&z, Z_NO_FLUSH);
    produced = kOut - z.avail_out;
    if (rc == Z_STREAM_END) return true;
    if (rc == Z_OK || rc == Z_BUF_ERROR) return false;
    return fail(std::string("corrupt deflate data: ") + (z.msg ? z.msg : "error " + std::to_string(rc)));
  });
}

Status decode_bzip2(ByteSource& in, const ByteSink& out) {
  bz_stream b{};
  if (BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) return fail("cannot start the bzip2 decoder");
  std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&b, BZ2_bzDecompressEnd);
  Feeder<bz_stream, char*, unsigned int> feed{b, &bz_stream::next_in, &bz_stream::avail_in};
  return pump(in, out, feed, [&](char* buffer, std::size_t& produced) -> Result<bool> {
    b.next_out = buffer;
    b.avail_out = kOut;
    int rc = BZ2_bzDecompress(&b);
    produced = kOut - b.avail_out;
    if (rc == BZ_STREAM_END) return true;
    if (rc == BZ_OK) return false;
    return fail("corrupt bzip2 data (error " + std::to_string(rc) + ")");
  });
}

namespace {

std::string lzma_cause(lzma_ret rc) {
  switch (rc) {
    case LZMA_MEM_ERROR: return "out of memory";
    case LZMA_MEMLIMIT_ERROR: return "needs more memory than allowed";
    case LZMA_FORMAT_ERROR: return "not in the expected format";
    case LZMA_OPTIONS_ERROR: return "unsupported options";
    case LZMA_DATA_ERROR: return "corrupt data";
    case LZMA_BUF_ERROR: return "compressed data ends early";
    default: return "error " + std::to_string(static_cast<int>(rc));
  }
}

Status run_lzma(lzma_stream& s, ByteSource& in, const ByteSink& out, const char* what) {
  Feeder<lzma_stream, const std::uint8_t*, std::size_t> feed{s, &lzma_stream::next_in, &lzma_stream::avail_in};
  return pump(in, out, feed, [&](char* buffer, std::size_t& produced) -> Result<bool> {
    s.next_out = reinterpret_cast<std::uint8_t*>(buffer);
    s.avail_out = kOut;
    lzma_ret rc = lzma_code(&s, LZMA_RUN);
    produced = kOut - s.avail_out;
    if (rc == LZMA_STREAM_END) return true;
    if (rc == LZMA_OK) return false;
    return fail(std::string("corrupt ") + what + " data: " + lzma_cause(rc));
  });
}

// liblzma's decoders may allocate their dictionary; XZ streams are refused
// beyond this much memory.
constexpr std::uint64_t kXzMemoryLimit = 1ull << 30;

}  // namespace

Status decode_lzma(ByteSource& in, const ByteSink& out, std::uint64_t uncompressed_size) {
  unsigned char header[4];
  if (auto st = in.read_exact(reinterpret_cast<char*>(header), 4); !st) return st;
  const unsigned props_size = header[2] | (header[3] << 8);
  if (props_size != kLzmaPropsSize) return fail("corrupt lzma data: properties of " + std::to_string(props_size) + " bytes");
  unsigned char props[kLzmaPropsSize];
  if (auto st = in.read_exact(reinterpret_cast<char*>(props), sizeof props); !st) return st;

  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, props, sizeof props) != LZMA_OK)
    return fail("corrupt lzma data: bad properties");
  std::unique_ptr<void, void (*)(void*)> options(filters[0].options, std::free);
  auto* opts = static_cast<lzma_options_lzma*>(filters[0].options);
  // The size is known from the directory; an end marker may follow it (zip
  // writers set flag bit 1 for that, but both forms decode the same way).
  filters[0].id = LZMA_FILTER_LZMA1EXT;
  opts->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  opts->ext_size_low = static_cast<std::uint32_t>(uncompressed_size);
  opts->ext_size_high = static_cast<std::uint32_t>(uncompressed_size >> 32);
  opts->dict_size = static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>(uncompressed_size, LZMA_DICT_SIZE_MIN, opts->dict_size));

  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_ret rc = lzma_raw_decoder(&s, filters); rc != LZMA_OK)
    return fail("cannot start the lzma decoder: " + lzma_cause(rc));
  std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> guard(&s, lzma_end);
  return run_lzma(s, in, out, "lzma");
}

Status decode_xz(ByteSource& in, const ByteSink& out) {
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_ret rc = lzma_stream_decoder(&s, kXzMemoryLimit, 0); rc != LZMA_OK)
    return fail("cannot start the xz decoder: " + lzma_cause(rc));
  std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> guard(&s, lzma_end);
  return run_lzma(s, in, out, "xz");
}

Status decode_zstd(ByteSource& in, const ByteSink& out) {
  std::unique_ptr<ZSTD_DStream, std::size_t (*)(ZSTD_DStream*)> ds(ZSTD_createDStream(), ZSTD_freeDStream);
  if (!ds || ZSTD_isError(ZSTD_initDStream(ds.get()))) return fail("cannot start the zstd decoder");
  char buffer[kOut];
  ZSTD_inBuffer input{nullptr, 0, 0};
  bool frame_done = false;  // the last call ended a frame and flushed it
  for (;;) {
    if (input.pos == input.size) {
      auto run = in.next();
      if (!run) return run.failure();
      if (run->empty()) {
        if (frame_done) return {};
        // Flush what the decoder still holds, then judge.
      } else {
        input = ZSTD_inBuffer{run->data(), run->size(), 0};
      }
    }
    ZSTD_outBuffer output{buffer, kOut, 0};
    const bool had_input = input.pos < input.size;
    std::size_t rc = ZSTD_decompressStream(ds.get(), &output, &input);
    if (ZSTD_isError(rc)) return fail(std::string("corrupt zstd data: ") + ZSTD_getErrorName(rc));
    if (output.pos > 0)
      if (auto st = out(buffer, output.pos); !st) return st;
    frame_done = rc == 0;
    if (!had_input && output.pos == 0 && !frame_done) return ends_early();
  }
}

}  // namespace qv::archive
