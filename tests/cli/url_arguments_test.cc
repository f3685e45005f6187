// The camera URL on the command line: read from stdin, a file or ~/.netrc, and its password
// gone from the process's argument memory.

#include "cli/url_arguments.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/netrc.h"

namespace vantorel::cli {
namespace {

TEST(NetrcTest, TheHostsEntryElseTheDefault) {
  const std::string text =
      "macdef init\nmachine cam login evil password evil\n\n"   // a macro's body is no entry
      "default login any password \"pass word\"\n"
      "machine cam.local login ann password door\n"
      "machine 10.0.0.2 account x login \"b\\\"ob\" password p\n"
      "machine nologin password x\n";
  struct Case {
    const char* host;
    const char* login;  // nullptr: none
    const char* password;
  };
  for (const Case& c : {Case{"cam.local", "ann", "door"}, Case{"10.0.0.2", "b\"ob", "p"},
                        Case{"elsewhere", "any", "pass word"}, Case{"nologin", "any", "pass word"}}) {
    const auto login = NetrcLookup(text, c.host);
    ASSERT_TRUE(login.has_value()) << c.host;
    EXPECT_EQ(login->login, c.login) << c.host;
    EXPECT_EQ(login->password, c.password) << c.host;
  }
  EXPECT_FALSE(NetrcLookup("machine a login x password", "b").has_value());
  EXPECT_FALSE(NetrcLookup("\"unterminated", "b").has_value());
}

// Arguments as main gets them: in one writable block, as the kernel lays them out.
struct Argv {
  explicit Argv(std::vector<std::string> args) {
    for (const auto& a : args) {
      block.insert(block.end(), a.begin(), a.end());
      block.push_back(0);
    }
    size_t at = 0;
    for (const auto& a : args) {
      pointers.push_back(block.data() + at);
      at += a.size() + 1;
    }
    pointers.push_back(nullptr);
    argc = static_cast<int>(args.size());
  }
  std::string Block() const { return std::string(block.begin(), block.end()); }
  std::vector<char> block;
  std::vector<char*> pointers;
  int argc;
};

TEST(UrlArgumentsTest, PasswordsLeaveTheArgumentMemoryAndUrlsComeFromFilesOrNetrc) {
  const std::string dir = std::filesystem::temp_directory_path() / ("vantorel-args-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/url") << "http://ann:door@127.0.0.1:9/axis-cgi/jpg/image.cgi\r\nsecond line\n";
  std::ofstream(dir + "/netrc") << "machine 127.0.0.1 login ann password \"d@or:1\"\n";
  ::setenv("NETRC", (dir + "/netrc").c_str(), 1);

  Argv inline_url({"vantorel-cli", "listen", "http://ann:door@127.0.0.1:9/r", "-o", "x.wav"});
  UrlArguments a;
  std::string error;
  ASSERT_TRUE(a.Prepare(inline_url.argc, inline_url.pointers.data(), error)) << error;
  EXPECT_STREQ(inline_url.pointers[2], "http://ann:door@127.0.0.1:9/r");
  EXPECT_EQ(inline_url.Block().find("door"), std::string::npos) << inline_url.Block();

  Argv from_file({"vantorel-cli", "--netrc", "snapshot", ("@" + dir + "/url").c_str(), "-o", "x.bmp"});
  UrlArguments b;
  ASSERT_TRUE(b.Prepare(from_file.argc, from_file.pointers.data(), error)) << error;
  EXPECT_EQ(from_file.argc, 5);
  EXPECT_STREQ(from_file.pointers[2], "http://ann:door@127.0.0.1:9/axis-cgi/jpg/image.cgi");

  Argv netrc({"vantorel-cli", "watch", "http://127.0.0.1:9/i", "--netrc", "--count", "1"});
  UrlArguments c;
  ASSERT_TRUE(c.Prepare(netrc.argc, netrc.pointers.data(), error)) << error;
  EXPECT_STREQ(netrc.pointers[2], "http://ann:d%40or%3a1@127.0.0.1:9/i");
  EXPECT_STREQ(netrc.pointers[3], "--count");

  Argv missing({"vantorel-cli", "talk", "@" + dir + "/none", "-i", "x.wav"});
  UrlArguments d;
  EXPECT_FALSE(d.Prepare(missing.argc, missing.pointers.data(), error));
  EXPECT_NE(error.find("none"), std::string::npos);
  ::unsetenv("NETRC");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vantorel::cli
