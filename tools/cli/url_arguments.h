#pragma once
// The camera URL on vantorel-cli's command line, kept out of sight: `ps` and /proc/PID/cmdline
// show every local user a process's arguments for as long as it runs (a listen runs for
// hours). The URL may come from standard input ("-") or a file ("@FILE") instead, its sign-in
// from ~/.netrc (--netrc); a password still written on the command line is overwritten in the
// process's own argument memory once read, as curl does for -u.

#include <deque>
#include <string>

namespace vantorel::cli {

class UrlArguments {
 public:
  // `argc`/`argv` as main got them; argv[1] is the command. Takes "--netrc" out wherever it
  // stands; for a command that takes a URL (argv[2]), reads "-" or "@FILE"; with --netrc,
  // gives a URL without a user name the login of its host; then points every argument that
  // carries a password at a copy of its own and overwrites the password in the original.
  // False with a one-line `error` (nothing changed in the process's memory that matters).
  bool Prepare(int& argc, char** argv, std::string& error);

 private:
  std::deque<std::string> owned_;  // the arguments' copies; a deque keeps their addresses
};

// Overwrites the password of a URL written in `argument` ("scheme://user:password@...")
// with '*' in place; true when there was one.
bool HidePassword(char* argument);

}  // namespace vantorel::cli
