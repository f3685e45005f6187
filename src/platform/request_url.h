#pragma once
// The address a request goes to, cut down to what the camera needs to see, and the sign-in
// that a URL may carry.

#include <string>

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

}  // namespace vantorel
