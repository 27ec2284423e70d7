// quorvale-stdio: the host's commands without a window, for tests. Requests
// arrive as JSON lines on stdin, {"id":1,"cmd":"...","args":{...}}; answers
// leave as {"id":1,"ok":<result>} or {"id":1,"err":"<text>"}; host events as
// {"event":"<name>","payload":...}. Scheme requests go through the command
// scheme_request {url, headers, method?} -> {status, headers, bodyBase64}.

#include <sodium.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "lib/command.h"
#include "lib/dispatcher.h"
#include "lib/json_writer.h"
#include "lib/program_host.h"
#include "lib/scheme.h"

namespace {

std::mutex out_mu;

void write_line(const std::string& line) {
  std::lock_guard lock(out_mu);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class StdoutEvents : public qv::EventSink {
 public:
  void emit(const std::string& name, const qv::Json& payload) override {
    write_line(qv::Json{{"event", name}, {"payload", payload}}.dump());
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
  StdoutEvents events;
  qv::WorkerPool pool;
  qv::HostContext context;
  context.events = &events;
  context.pool = &pool;
  qv::CommandTable table;
  qv::assemble_host(table, context);
  add_scheme_command(table);
  qv::Dispatcher dispatcher(table, context);

  std::mutex mu;
  std::condition_variable idle;
  int in_flight = 0;

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    qv::Json request = qv::Json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
      write_line(qv::Json{{"id", nullptr}, {"err", "bad request line"}}.dump());
      continue;
    }
    qv::Json id = request.value("id", qv::Json());
    // A command name that is not text is refused here: reading it as a
    // string would throw and end the harness.
    const qv::Json cmd_value = request.value("cmd", qv::Json(""));
    if (!cmd_value.is_string()) {
      write_line(qv::Json{{"id", id}, {"err", "bad request line"}}.dump());
      continue;
    }
    std::string cmd = cmd_value.get<std::string>();
    qv::Json args = request.contains("args") ? request["args"] : qv::Json::object();
    {
      std::lock_guard lock(mu);
      ++in_flight;
    }
    dispatcher.dispatch(cmd, std::move(args), [id, &mu, &idle, &in_flight](qv::Result<qv::Reply> r) {
      std::string out = "{\"id\":" + id.dump();
      if (r) {
        out += ",\"ok\":" + r->json + "}";
      } else {
        out += ",\"err\":";
        qv::json_append_string(out, r.error());
        out += "}";
      }
      write_line(out);
      std::lock_guard lock(mu);
      if (--in_flight == 0) idle.notify_all();
    });
  }
  std::unique_lock lock(mu);
  idle.wait(lock, [&] { return in_flight == 0; });
  return 0;
}
