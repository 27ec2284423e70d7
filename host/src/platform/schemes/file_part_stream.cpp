#include "platform/schemes/file_part_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// C++ members of a C instance: made in init, deleted in finalize.
struct Part {
  qv::UniqueFd fd;
  std::uint64_t offset = 0;     // of the next byte to read from the file
  std::uint64_t remaining = 0;  // bytes of the range not yet read from the file
  std::vector<char> chunk;      // read from the file, not yet handed out
  std::size_t taken = 0;        // bytes of `chunk` handed out
  bool ended_early = false;     // the file was shorter than the range
  bool buffered() const { return taken < chunk.size(); }
};

struct QvFilePartStream {
  GInputStream parent;
  Part* part;
};

struct QvFilePartStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(QvFilePartStream, qv_file_part_stream, G_TYPE_INPUT_STREAM)

Part& part_of(gpointer p) { return *G_TYPE_CHECK_INSTANCE_CAST(p, qv_file_part_stream_get_type(), QvFilePartStream)->part; }

bool ended_early_error(GError** error) {
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "read failed: the file ended early");
  return false;
}

// Reads the next chunk of the range into `into` (the stream's buffer, or
// the reader's when it holds a whole chunk); the count read, or -1 with
// `error` set when the file cannot be read or ends at once.
gssize read_chunk(Part& part, char* into, std::size_t want, GError** error) {
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::pread(part.fd.get(), into + got, want - got, static_cast<off_t>(part.offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      g_set_error(error, G_IO_ERROR, g_io_error_from_errno(err), "read failed: %s", std::strerror(err));
      return -1;
    }
    if (n == 0) {  // the file shrank: hand out what there is, then fail
      part.remaining = 0;
      part.ended_early = true;
      return got > 0 ? static_cast<gssize>(got) : (ended_early_error(error), -1);
    }
    got += static_cast<std::size_t>(n);
    part.offset += static_cast<std::uint64_t>(n);
    part.remaining -= static_cast<std::uint64_t>(n);
  }
  return static_cast<gssize>(got);
}

gssize read_part(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  Part& part = part_of(stream);
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  if (!part.buffered()) {
    if (part.ended_early) return ended_early_error(error) ? 0 : -1;
    if (part.remaining == 0) return 0;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(part.remaining, qv::platform::kFilePartChunk));
    if (count >= want) return read_chunk(part, static_cast<char*>(buffer), want, error);
    part.chunk.resize(want);
    part.taken = 0;
    const gssize got = read_chunk(part, part.chunk.data(), want, error);
    part.chunk.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    if (got < 0) return -1;
  }
  const std::size_t n = std::min<std::size_t>(count, part.chunk.size() - part.taken);
  std::memcpy(buffer, part.chunk.data() + part.taken, n);
  part.taken += n;
  return static_cast<gssize>(n);
}

struct ReadArgs {
  void* buffer;
  gsize count;
};

void read_in_thread(GTask* task, gpointer stream, gpointer data, GCancellable* cancellable) {
  auto* args = static_cast<ReadArgs*>(data);
  GError* error = nullptr;
  const gssize n = read_part(G_INPUT_STREAM(stream), args->buffer, args->count, cancellable, &error);
  if (n < 0)
    g_task_return_error(task, error);
  else
    g_task_return_int(task, n);
}

// Only a read that must go to the file leaves the calling thread.
void read_async(GInputStream* stream, void* buffer, gsize count, int priority, GCancellable* cancellable,
                GAsyncReadyCallback callback, gpointer user_data) {
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  g_task_set_priority(task, priority);
  Part& part = part_of(stream);
  if (part.buffered() || part.remaining == 0 || part.ended_early) {
    GError* error = nullptr;
    const gssize n = read_part(stream, buffer, count, cancellable, &error);
    if (n < 0)
      g_task_return_error(task, error);
    else
      g_task_return_int(task, n);
  } else {
    g_task_set_task_data(task, new ReadArgs{buffer, count}, [](gpointer d) { delete static_cast<ReadArgs*>(d); });
    g_task_run_in_thread(task, read_in_thread);
  }
  g_object_unref(task);
}

gssize read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

gboolean close_part(GInputStream* stream, GCancellable*, GError**) {
  Part& part = part_of(stream);
  part.fd.close();  // a read-only descriptor has nothing left to report
  std::vector<char>().swap(part.chunk);
  part.taken = 0;
  return TRUE;
}

void finalize_part(GObject* object) {
  delete G_TYPE_CHECK_INSTANCE_CAST(object, qv_file_part_stream_get_type(), QvFilePartStream)->part;
  G_OBJECT_CLASS(qv_file_part_stream_parent_class)->finalize(object);
}

void qv_file_part_stream_class_init(QvFilePartStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize_part;
  GInputStreamClass* input = G_INPUT_STREAM_CLASS(klass);
  input->read_fn = read_part;
  input->read_async = read_async;
  input->read_finish = read_finish;
  input->close_fn = close_part;
}

void qv_file_part_stream_init(QvFilePartStream* self) { self->part = new Part(); }

}  // namespace

namespace qv::platform {

GInputStream* file_part_stream_new(UniqueFd fd, std::uint64_t offset, std::uint64_t length) {
  gpointer stream = g_object_new(qv_file_part_stream_get_type(), nullptr);
  Part& part = part_of(stream);
  part.fd = std::move(fd);
  part.offset = offset;
  part.remaining = length;
  return G_INPUT_STREAM(stream);
}

}  // namespace qv::platform
