// quorvale-stdio: the host's commands without a window, for tests. Requests
// arrive as JSON lines on stdin, {"id":1,"cmd":"...","args":{...}}; answers
// leave as {"id":1,"ok":<result>} or {"id":1,"err":"<text>"}; host events as
// {"event":"<name>","payload":...}. Scheme requests go through the command
// scheme_request {url, headers, method?} -> {status, headers, bodyBase64}.

#include <sodium.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <string>

#include "backups/restore/startup_recovery.h"
#include "lib/command.h"
#include "lib/dispatcher.h"
#include "lib/json_doc.h"
#include "lib/json_writer.h"
#include "lib/line_reader.h"
#include "lib/program_host.h"
#include "lib/request_id.h"
#include "lib/scheme.h"
#include "lib/setup_hook.h"

namespace {

std::mutex out_mu;

// One answer or event per line, written whole with one call: lines from
// several threads never interleave, and a large answer is written from where
// it lies instead of being copied into the line.
void write_line(std::string_view head, std::string_view body = {}, std::string_view tail = {}) {
  iovec parts[4] = {{const_cast<char*>(head.data()), head.size()},
                    {const_cast<char*>(body.data()), body.size()},
                    {const_cast<char*>(tail.data()), tail.size()},
                    {const_cast<char*>("\n"), 1}};
  iovec* next = parts;
  int count = 4;
  std::lock_guard lock(out_mu);
  while (count > 0) {
    const ssize_t n = ::writev(STDOUT_FILENO, next, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the reader has gone; nothing to tell
    // Step over what was written; a short write goes on mid-part.
    auto done = static_cast<std::size_t>(n);
    for (; count > 0 && done >= next->iov_len; --count, ++next) done -= next->iov_len;
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
}

const std::string kBadLine = "bad request line";

// {"id":<id>,"err":"bad request line"}; the id is null when none could be read.
std::string bad_line_answer(const std::string& id_json = "null") {
  std::string out = "{\"id\":" + id_json + ",\"err\":";
  qv::json_append_string(out, kBadLine);
  return out + "}";
}

class StdoutEvents : public qv::EventSink {
 public:
  // The harness's page is whoever reads its output, always attached. The
  // line is written at once; a test must keep reading the output.
  bool emit(const std::string& name, const qv::Json& payload) override {
    write_line(qv::Json{{"event", name}, {"payload", payload}}.dump());
    return true;
  }
};

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // drop the terminating zero
  return out;
}

void add_scheme_command(qv::CommandTable& table) {
  table.add({"scheme_request", qv::CommandKind::Async, [](const qv::Args& a, qv::HostContext&) -> qv::Result<qv::Reply> {
               auto url = a.string("url");
               if (!url) return url.failure();
               qv::SchemeRequest req{*url, {}};
               if (a.object().contains("headers") && a.object()["headers"].is_object())
                 for (const auto& [k, v] : a.object()["headers"].items())
                   if (v.is_string()) req.headers[k] = v.get<std::string>();
               if (a.object().contains("method") && a.object()["method"].is_string())
                 req.method = a.object()["method"].get<std::string>();
               const qv::SchemeHandler* handler = qv::find_scheme_handler(*url);
               if (!handler) return qv::fail("no handler for " + *url);
               qv::SchemeResponse res = (*handler)(req);
               qv::Json headers = qv::Json::object();
               for (const auto& [k, v] : res.headers) headers[k] = v;
               return qv::Reply::of({{"status", res.status}, {"headers", headers}, {"bodyBase64", base64(res.body)}});
             }});
}

}  // namespace

int main() {
  if (sodium_init() < 0) return 1;
  // The program's start-up step, as it runs after the single-instance guard.
  qv::run_backups_startup_step();
  // And the setup hook, as the program runs it before the page starts.
  if (qv::Status hook = qv::run_setup_hook(); !hook) {
    std::fprintf(stderr, "error encountered during setup hook: %s\n", hook.error().c_str());
    return 1;
  }
  StdoutEvents events;
  qv::WorkerPool pool;
  qv::WorkerPool queries(qv::kQueryLaneThreads);
  qv::HostContext context;
  context.events = &events;
  context.pool = &pool;
  context.queries = &queries;
  qv::CommandTable table;
  qv::assemble_host(table, context);
  add_scheme_command(table);
  qv::Dispatcher dispatcher(table, context);

  std::mutex mu;
  std::condition_variable idle;
  int in_flight = 0;

  qv::LineReader reader(STDIN_FILENO);
  std::string_view line;
  for (qv::LineReader::Status status; (status = reader.next(line)) != qv::LineReader::Status::End;) {
    if (status == qv::LineReader::Status::TooLong) {
      // Answered under the id its first bytes hold, so that the call settles.
      write_line(bad_line_answer(qv::leading_request_id(line).value_or("null")));
      continue;
    }
    if (line.empty()) continue;
    // The line is parsed once where it lies; the arguments stay in the parsed
    // document, which the command reads on whichever thread runs it.
    auto doc = qv::JsonDoc::parse(line, line.size() + qv::kLinePadding);
    simdjson::dom::object request;
    if (!doc || (*doc)->root().get(request) != simdjson::SUCCESS) {
      // Answered under its id when that much can be read, so that the call
      // waiting for it settles instead of hanging.
      write_line(bad_line_answer(qv::leading_request_id(line).value_or("null")));
      continue;
    }
    simdjson::dom::element id_value, cmd_value;
    const std::string id = request["id"].get(id_value) == simdjson::SUCCESS ? qv::to_json(id_value).dump() : "null";
    // A command name that is not text is refused here; an absent one is the
    // empty name, which no command has.
    std::string cmd;
    if (request["cmd"].get(cmd_value) == simdjson::SUCCESS) {
      std::string_view name;
      if (cmd_value.get(name) != simdjson::SUCCESS) {
        write_line(bad_line_answer(id));
        continue;
      }
      cmd = name;
    }
    auto args = qv::call_member_or_empty(*doc, request, "args");
    {
      std::lock_guard lock(mu);
      ++in_flight;
    }
    dispatcher.dispatch(cmd, std::move(args), [id, &mu, &idle, &in_flight](qv::Result<qv::Reply> r) {
      std::string head = "{\"id\":" + id;
      if (r) {
        write_line(head + ",\"ok\":", r->json, "}");
      } else {
        head += ",\"err\":";
        qv::json_append_string(head, r.error());
        write_line(head + "}");
      }
      std::lock_guard lock(mu);
      if (--in_flight == 0) idle.notify_all();
    });
  }
  std::unique_lock lock(mu);
  idle.wait(lock, [&] { return in_flight == 0; });
  return 0;
}
