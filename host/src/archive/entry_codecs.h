#pragma once
// Decoders for the compression methods a zip entry may use. Each reads the
// entry's compressed bytes from the source and hands decoded bytes to the
// sink through a fixed buffer. A failure of the sink comes back unchanged;
// a decoder's own failure is a short cause ("corrupt deflate data: ...",
// "compressed data ends early") that the reader puts the entry's name in
// front of.

#include <cstdint>

#include "archive/entry_stream.h"

namespace qv::archive {

// Method 0: the bytes as they are.
Status decode_stored(ByteSource& in, const ByteSink& out);
// Method 8: raw deflate through zlib.
Status decode_deflate(ByteSource& in, const ByteSink& out);
// Method 9: Deflate64 (our own inflater, deflate64.cpp).
Status decode_deflate64(ByteSource& in, const ByteSink& out);
// Method 12: one bzip2 stream through libbz2.
Status decode_bzip2(ByteSource& in, const ByteSink& out);
// Method 14: zip's LZMA header (version, properties size, properties) and a
// raw LZMA1 stream, with or without an end marker, through liblzma.
// `uncompressed_size` bounds the dictionary: none larger than the output is
// ever needed, so a hostile header cannot make it allocate gigabytes.
Status decode_lzma(ByteSource& in, const ByteSink& out, std::uint64_t uncompressed_size);
// Method 95: an .xz stream through liblzma.
Status decode_xz(ByteSource& in, const ByteSink& out);
// Method 93: Zstandard frames through libzstd.
Status decode_zstd(ByteSource& in, const ByteSink& out);

}  // namespace qv::archive
