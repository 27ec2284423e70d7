// A store write that meets a full disk, made real by having strace fail the
// write system call of the harness's temporary file with ENOSPC.

#include <gtest/gtest.h>

#include "media/command_line.h"
#include "media/temp_folder.h"

namespace fs = std::filesystem;
using qv::testing::names_in;
using qv::testing::quoted;
using qv::testing::read_text;
using qv::testing::run_command;
using qv::testing::TempFolder;
using qv::testing::write_text;

namespace {

// Runs the harness on one request line; `tracer` goes in front of it.
std::string harness_answer(const TempFolder& home, const std::string& request, const std::string& tracer = "") {
  fs::path input = home / "request.jsonl";
  write_text(input, request + "\n");
  auto run = run_command("XDG_DATA_HOME=" + quoted(home.path()) + " " + tracer + " " + QV_STDIO_BIN + " < " +
                         quoted(input));
  EXPECT_EQ(run.status, 0) << run.output;
  return run.output;
}

}  // namespace

TEST(FullDisk, FailedWriteKeepsTheOldFileWholeAndLeavesNoTemporary) {
  ASSERT_EQ(run_command("strace -V").status, 0) << "strace is missing (scripts/setup.sh installs it)";
  TempFolder home;
  EXPECT_EQ(harness_answer(home, R"({"id":1,"cmd":"save_media_file","args":{"subpath":"images/a.png","b64":"b2xkIGJ5dGVz"}})"),
            "{\"id\":1,\"ok\":null}\n");

  // The thread that runs the command writes first to the temporary file,
  // then the answer line: only its first write fails (strace counts per
  // thread).
  const std::string tracer = "strace -f -qq -o /dev/null -e trace=write -e inject=write:error=ENOSPC:when=1";
  EXPECT_EQ(harness_answer(home, R"({"id":2,"cmd":"save_media_file","args":{"subpath":"images/a.png","b64":"bmV3IGJ5dGVzLCBsb25nZXI="}})", tracer),
            "{\"id\":2,\"err\":\"write: No space left on device (os error 28)\"}\n");

  const fs::path images = home / "com.quorvale.app/media/images";
  EXPECT_EQ(read_text(images / "a.png"), "old bytes");
  EXPECT_EQ(names_in(images), std::vector<std::string>{"a.png"});
}
