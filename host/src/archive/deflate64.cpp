// Deflate64 ("enhanced deflate", zip method 9): deflate with a 64 KiB
// window, length code 285 carrying 16 extra bits (lengths 3..65538) and the
// distance codes 30 and 31 (distances up to 65536). zlib does not decode it,
// so this is a small inflater of our own in the manner of zlib's reference
// decoder: canonical Huffman codes decoded by code length, output kept in a
// 64 KiB ring and handed on in 32 KiB runs. Codes of up to 10 bits are
// decoded by one table look-up; longer ones bit by bit.

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "archive/entry_codecs.h"

namespace qv::archive {

namespace {

constexpr int kMaxBits = 15;
constexpr int kMaxLitLen = 288;
constexpr int kMaxDist = 32;
constexpr int kFastBits = 10;
constexpr std::size_t kWindow = 1u << 16;
constexpr std::size_t kFlushRun = kWindow / 2;

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr std::array<std::uint32_t, 32> kDistBase = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                                     49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                                     2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                     7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

// A canonical Huffman code: how many codes of each length, and the symbols
// ordered by code.
struct Huffman {
  std::array<std::uint16_t, kMaxBits + 1> count{};
  std::array<std::uint16_t, kMaxLitLen> symbol{};
  // Indexed by the next kFastBits input bits: symbol << 4 | code length, or
  // 0 when the code there is longer (or missing).
  std::array<std::uint16_t, 1u << kFastBits> fast{};
};

Failure corrupt(const char* why) { return fail(std::string("corrupt deflate64 data: ") + why); }

// Builds the code from the lengths; refuses over-subscribed sets. An
// incomplete set is allowed (a single distance code is common) and
// decoding a missing code fails then.
Status build(Huffman& h, const std::uint8_t* lengths, int n) {
  h.count.fill(0);
  for (int s = 0; s < n; ++s) ++h.count[lengths[s]];
  if (h.count[0] == n) return {};  // no codes at all: only fails if used
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left <<= 1;
    left -= h.count[len];
    if (left < 0) return corrupt("over-subscribed code lengths");
  }
  std::array<std::uint16_t, kMaxBits + 1> offs{};
  for (int len = 1; len < kMaxBits; ++len) offs[len + 1] = offs[len] + h.count[len];
  for (int s = 0; s < n; ++s)
    if (lengths[s] != 0) h.symbol[offs[lengths[s]]++] = static_cast<std::uint16_t>(s);

  // Canonical codes, first of each length; deflate sends them most
  // significant bit first, so the table is indexed by the reversed code.
  h.fast.fill(0);
  std::array<int, kMaxBits + 1> next{};
  int code = 0;
  for (int len = 1; len <= kMaxBits; ++len) {
    code = (code + (len > 1 ? h.count[len - 1] : 0)) << 1;
    next[len] = code;
  }
  for (int s = 0; s < n; ++s) {
    const int len = lengths[s];
    if (len == 0) continue;
    const int c = next[len]++;
    if (len > kFastBits) continue;
    int reversed = 0;
    for (int b = 0; b < len; ++b) reversed |= ((c >> b) & 1) << (len - 1 - b);
    for (int i = reversed; i < (1 << kFastBits); i += 1 << len)
      h.fast[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>((s << 4) | len);
  }
  return {};
}

class Inflater {
 public:
  Inflater(ByteSource& in, const ByteSink& out) : in_(in), out_(out) {}

  Status run() {
    bool last = false;
    while (!last) {
      auto header = bits(3);
      if (!header) return header.failure();
      last = *header & 1;
      Status st;
      switch (*header >> 1) {
        case 0: st = stored(); break;
        case 1: st = fixed(); break;
        case 2: st = dynamic(); break;
        default: return corrupt("invalid block type");
      }
      if (!st) return st;
    }
    return flush();
  }

 private:
  Status need(int n) {
    while (bit_count_ < n) {
      if (pos_ == chunk_.size()) {
        auto run = in_.next();
        if (!run) return run.failure();
        if (run->empty()) return ends_early();
        chunk_ = *run;
        pos_ = 0;
      }
      bit_buf_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(chunk_[pos_++])) << bit_count_;
      bit_count_ += 8;
    }
    return {};
  }

  Result<std::uint32_t> bits(int n) {
    if (n == 0) return 0u;
    if (auto st = need(n); !st) return st.failure();
    auto v = static_cast<std::uint32_t>(bit_buf_ & ((1ull << n) - 1));
    bit_buf_ >>= n;
    bit_count_ -= n;
    return v;
  }

  // Tops the bit buffer up from what the source has, without failing: a
  // read fault or the end shows when bits are really needed.
  void refill() {
    while (bit_count_ <= 56) {
      if (pos_ == chunk_.size()) {
        auto run = in_.next();
        if (!run || run->empty()) return;
        chunk_ = *run;
        pos_ = 0;
      }
      bit_buf_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(chunk_[pos_++])) << bit_count_;
      bit_count_ += 8;
    }
  }

  // One symbol: by the table when its code is short and its bits are here,
  // else reading the code's bits one at a time (most significant first).
  Result<int> decode(const Huffman& h) {
    if (bit_count_ < kFastBits) refill();
    const std::uint16_t entry = h.fast[bit_buf_ & ((1u << kFastBits) - 1)];
    if (entry != 0 && (entry & 15) <= bit_count_) {
      bit_buf_ >>= entry & 15;
      bit_count_ -= entry & 15;
      return entry >> 4;
    }
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      if (auto st = need(1); !st) return st.failure();
      code |= static_cast<int>(bit_buf_ & 1);
      bit_buf_ >>= 1;
      --bit_count_;
      const int count = h.count[len];
      if (code - count < first) return h.symbol[index + (code - first)];
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    return corrupt("invalid code");
  }

  Status put(std::uint8_t byte) {
    window_[total_ & (kWindow - 1)] = byte;
    ++total_;
    if (total_ - flushed_ == kFlushRun) return flush();
    return {};
  }

  // `length` bytes from `distance` back, byte by byte (a match may overlap
  // itself), handed on whenever a run is full.
  Status copy_match(std::uint32_t distance, std::uint32_t length) {
    while (length > 0) {
      const auto room = static_cast<std::uint32_t>(kFlushRun - (total_ - flushed_));
      const std::uint32_t n = std::min(length, room);
      for (std::uint32_t i = 0; i < n; ++i, ++total_)
        window_[total_ & (kWindow - 1)] = window_[(total_ - distance) & (kWindow - 1)];
      length -= n;
      if (total_ - flushed_ == kFlushRun)
        if (auto st = flush(); !st) return st;
    }
    return {};
  }

  Status flush() {
    while (flushed_ < total_) {
      const std::size_t at = flushed_ & (kWindow - 1);
      const std::size_t n = std::min<std::uint64_t>(total_ - flushed_, kWindow - at);
      if (auto st = out_(reinterpret_cast<const char*>(window_.data() + at), n); !st) return st;
      flushed_ += n;
    }
    return {};
  }

  Status stored() {
    // Drop the bits up to the byte boundary; whole bytes left in the bit
    // buffer are the start of the block's header.
    bit_buf_ >>= bit_count_ & 7;
    bit_count_ &= ~7;
    auto len = bits(16);
    if (!len) return len.failure();
    auto nlen = bits(16);
    if (!nlen) return nlen.failure();
    if (*len != (~*nlen & 0xFFFF)) return corrupt("stored block length does not match its complement");
    for (std::uint32_t i = 0; i < *len; ++i) {
      auto b = bits(8);
      if (!b) return b.failure();
      if (auto st = put(static_cast<std::uint8_t>(*b)); !st) return st;
    }
    return {};
  }

  Status codes(const Huffman& lit, const Huffman& dist) {
    for (;;) {
      auto sym = decode(lit);
      if (!sym) return sym.failure();
      if (*sym < 256) {
        if (auto st = put(static_cast<std::uint8_t>(*sym)); !st) return st;
        continue;
      }
      if (*sym == 256) return {};
      const int li = *sym - 257;
      if (li >= static_cast<int>(kLengthBase.size())) return corrupt("invalid length code");
      auto extra = bits(kLengthExtra[li]);
      if (!extra) return extra.failure();
      const std::uint32_t length = kLengthBase[li] + *extra;
      auto dsym = decode(dist);
      if (!dsym) return dsym.failure();
      if (*dsym >= kMaxDist) return corrupt("invalid distance code");
      auto dextra = bits(kDistExtra[*dsym]);
      if (!dextra) return dextra.failure();
      const std::uint32_t distance = kDistBase[*dsym] + *dextra;
      if (distance > total_ || distance > kWindow) return corrupt("distance too far back");
      if (auto st = copy_match(distance, length); !st) return st;
    }
  }

  Status fixed() {
    if (!fixed_ready_) {
      std::uint8_t lengths[kMaxLitLen];
      int s = 0;
      for (; s < 144; ++s) lengths[s] = 8;
      for (; s < 256; ++s) lengths[s] = 9;
      for (; s < 280; ++s) lengths[s] = 7;
      for (; s < kMaxLitLen; ++s) lengths[s] = 8;
      if (auto st = build(fixed_lit_, lengths, kMaxLitLen); !st) return st;
      for (s = 0; s < kMaxDist; ++s) lengths[s] = 5;
      if (auto st = build(fixed_dist_, lengths, kMaxDist); !st) return st;
      fixed_ready_ = true;
    }
    return codes(fixed_lit_, fixed_dist_);
  }

  Status dynamic() {
    static constexpr std::array<std::uint8_t, 19> kOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};
    auto hlit = bits(5);
    if (!hlit) return hlit.failure();
    auto hdist = bits(5);
    if (!hdist) return hdist.failure();
    auto hclen = bits(4);
    if (!hclen) return hclen.failure();
    const int nlen = static_cast<int>(*hlit) + 257, ndist = static_cast<int>(*hdist) + 1;
    const int ncode = static_cast<int>(*hclen) + 4;
    if (nlen > 286) return corrupt("too many length codes");

    std::uint8_t lengths[kMaxLitLen + kMaxDist] = {};
    for (int i = 0; i < ncode; ++i) {
      auto v = bits(3);
      if (!v) return v.failure();
      lengths[kOrder[i]] = static_cast<std::uint8_t>(*v);
    }
    Huffman lencode;
    if (auto st = build(lencode, lengths, 19); !st) return st;

    std::memset(lengths, 0, sizeof lengths);
    for (int index = 0; index < nlen + ndist;) {
      auto sym = decode(lencode);
      if (!sym) return sym.failure();
      if (*sym < 16) {
        lengths[index++] = static_cast<std::uint8_t>(*sym);
        continue;
      }
      std::uint8_t len = 0;
      Result<std::uint32_t> rep = 0u;
      if (*sym == 16) {
        if (index == 0) return corrupt("repeat with no first length");
        len = lengths[index - 1];
        rep = bits(2);
        if (rep) *rep += 3;
      } else if (*sym == 17) {
        rep = bits(3);
        if (rep) *rep += 3;
      } else {
        rep = bits(7);
        if (rep) *rep += 11;
      }
      if (!rep) return rep.failure();
      if (index + static_cast<int>(*rep) > nlen + ndist) return corrupt("too many lengths");
      for (std::uint32_t k = 0; k < *rep; ++k) lengths[index++] = len;
    }
    if (lengths[256] == 0) return corrupt("no end-of-block code");
    Huffman lit, dist;
    if (auto st = build(lit, lengths, nlen); !st) return st;
    if (auto st = build(dist, lengths + nlen, ndist); !st) return st;
    return codes(lit, dist);
  }

  ByteSource& in_;
  const ByteSink& out_;
  std::string_view chunk_;
  std::size_t pos_ = 0;
  std::uint64_t bit_buf_ = 0;
  int bit_count_ = 0;
  std::array<std::uint8_t, kWindow> window_{};
  std::uint64_t total_ = 0;
  std::uint64_t flushed_ = 0;
  bool fixed_ready_ = false;
  Huffman fixed_lit_, fixed_dist_;
};

}  // namespace

Status decode_deflate64(ByteSource& in, const ByteSink& out) {
  auto inflater = std::make_unique<Inflater>(in, out);
  return inflater->run();
}

}  // namespace qv::archive
