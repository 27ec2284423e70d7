/*
 * A GInputStream that delivers a fixed byte range of an open file. The constructor function hands
 * it the descriptor, the start and the length; each read then moves offset forward and remaining
 * down by the same amount, until remaining is zero and the stream ends.
 */
#include "platform/file_part_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

struct QvFilePartStream {
  GInputStream parent;
  qv::UniqueFd* fd;  // C++ member of a C instance: made in init, deleted in finalize
  guint64 offset;
  guint64 remaining;
};

struct QvFilePartStreamClass {
  GInputStreamClass parent_class;
};

// Defines the type function and qv_file_part_stream_parent_class, and expects the class_init and
// init functions below under exactly these names.
G_DEFINE_TYPE(QvFilePartStream, qv_file_part_stream, G_TYPE_INPUT_STREAM)

QvFilePartStream* self_of(gpointer p) {
  return G_TYPE_CHECK_INSTANCE_CAST(p, qv_file_part_stream_get_type(), QvFilePartStream);
}

gssize read_part(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  QvFilePartStream* self = self_of(stream);
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  // One read returns at most a chunk, even if more was asked for; GInputStream allows short reads.
  // Zero, when nothing remains, is its sign for end of stream.
  const gsize want = static_cast<gsize>(
      std::min<guint64>({static_cast<guint64>(count), self->remaining, qv::platform::kFilePartChunk}));
  if (want == 0) return 0;
  for (;;) {
    const ssize_t n = ::pread(self->fd->get(), buffer, want, static_cast<off_t>(self->offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      g_set_error(error, G_IO_ERROR, g_io_error_from_errno(err), "read failed: %s", std::strerror(err));
      return -1;
    }
    // Bytes are still owed here, so returning 0 would pass a truncated file off as complete.
    if (n == 0) {
      g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "read failed: the file ended early");
      return -1;
    }
    self->offset += static_cast<guint64>(n);
    self->remaining -= static_cast<guint64>(n);
    return n;
  }
}

gboolean close_part(GInputStream* stream, GCancellable*, GError**) {
  self_of(stream)->fd->close();  // a read-only descriptor has nothing left to report
  return TRUE;
}

// GObject frees the instance without running C++ destructors, so the member is deleted by hand.
// Disposal closes an unclosed stream earlier, while fd still exists.
void finalize_part(GObject* object) {
  delete self_of(object)->fd;
  G_OBJECT_CLASS(qv_file_part_stream_parent_class)->finalize(object);
}

void qv_file_part_stream_class_init(QvFilePartStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize_part;
  GInputStreamClass* input = G_INPUT_STREAM_CLASS(klass);
  input->read_fn = read_part;
  input->close_fn = close_part;
}

void qv_file_part_stream_init(QvFilePartStream* self) {
  self->fd = new qv::UniqueFd();
  self->offset = 0;
  self->remaining = 0;
}

}  // namespace

namespace qv::platform {

// Takes over fd and returns a new reference that the caller must release.
GInputStream* file_part_stream_new(UniqueFd fd, std::uint64_t offset, std::uint64_t length) {
  auto* self = self_of(g_object_new(qv_file_part_stream_get_type(), nullptr));
  *self->fd = std::move(fd);
  self->offset = offset;
  self->remaining = length;
  return G_INPUT_STREAM(self);
}

}  // namespace qv::platform
