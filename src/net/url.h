#pragma once
// URLs: the address a request goes to, cut down to what the camera needs to see; the sign-in
// that a URL may carry; and a URL as it may appear in any output.

#include <string>
#include <string_view>
#include <utility>

namespace vantorel {

// Rebuilds `url` from its scheme, host, port and path only: user name, password, query and
// fragment are left out, so credentials written into a URL never reach the wire. The path
// keeps its percent escapes; "." and ".." segments are resolved; an empty path becomes "/".
// False, with a one-line reason in `error`, unless `url` is an absolute http:// or https://
// URL with a host.
bool HostPortPathUrl(const std::string& url, std::string& out, std::string& error);

// The user name and password written into a URL (http://user:password@host/...),
// percent-decoded, so that '@', ':' and '%' can be part of a password ("%40", "%3A",
// "%25"). `present` is false for a URL without a user name; a user name without a password
// gives an empty password.
struct UrlCredentials {
  bool present = false;
  std::string user;
  std::string password;
};

// The credentials of `url`, and `url` without them in `without` (everything else as given:
// path, query, fragment). False, with a one-line reason in `error` that never holds the
// password, when `url` cannot be parsed or a part does not decode.
bool SplitCredentials(const std::string& url, std::string& without, UrlCredentials& credentials,
                      std::string& error);

// Where the password of a URL written in `text` ("scheme://user:password@host...") lies, as
// written (escapes kept): [first, second). first == second when there is none. Needs no
// parse, so that text on its way to becoming a URL can be masked too.
std::pair<size_t, size_t> PasswordSpan(std::string_view text);

// `url` with its password replaced by "***" (the user name stays, it helps to tell which
// account was refused). A URL without a password comes back as given. Text that libcurl
// cannot parse as a URL comes back as "(unusable URL)" unless it holds no '@' at all: a
// string that might hold a password is never returned as it is.
std::string RedactUrl(const std::string& url);

// `url` with its path and query replaced by `path_and_query` ("/axis-cgi/param.cgi?..."):
// the same scheme, user information, host and port, another endpoint of the same camera.
// Empty when `url` is not an absolute http:// or https:// URL with a host.
std::string CameraEndpointUrl(const std::string& url, const std::string& path_and_query);

// `url` signed in as `user` and `password` (percent-encoded as needed), replacing any user
// information it had; empty when `url` cannot be parsed.
std::string WithCredentials(const std::string& url, const std::string& user, const std::string& password);

// The host of `url` as written (no port); empty for a URL that cannot be parsed.
std::string UrlHost(const std::string& url);

// "host:port" of `url` (the port as given or the scheme's), naming the camera it leads to;
// empty for a URL that cannot be parsed.
std::string CameraKey(const std::string& url);

}  // namespace vantorel
