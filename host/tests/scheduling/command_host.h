#pragma once
// Commands run through the real dispatcher, each call waiting for its answer.

#include <future>
#include <string>

#include "lib/dispatcher.h"

namespace qv::testing {

struct CommandHost {
  WorkerPool pool{2};
  HostContext context;
  CommandTable table;
  CommandHost() {
    context.pool = &pool;
    context.queries = &pool;
  }
  Result<Reply> call(const std::string& name, Json args) {
    Dispatcher d(table, context);
    std::promise<Result<Reply>> done;
    auto answer = done.get_future();
    d.dispatch(name, std::move(args), [&](Result<Reply> r) { done.set_value(std::move(r)); });
    return answer.get();
  }
};

}  // namespace qv::testing
