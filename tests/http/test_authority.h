// A certificate authority made for one test run with the openssl program: its CA certificate, and
// server certificates signed by it (for 127.0.0.1, for another host, expired) or by an authority
// that nobody trusts. Everything lives in a temporary directory that goes with the object. POSIX
// only; the implementation (test_authority.cpp) is included by https_test.cpp.
#pragma once

#if !defined(_WIN32)

#include <memory>
#include <string>

#include "tests/http/nginx_fixture.h"

namespace quorin {
namespace fixtures {

struct ServerCertificate {
    std::string certificate;  // PEM file
    std::string key;          // PEM file
};

class TestAuthority {
public:
    // Null with `problem` set when openssl is missing or fails.
    static std::unique_ptr<TestAuthority> make(std::string* problem);

    const std::string& caFile() const { return caFile_; }
    // IP 127.0.0.1 and its IPv4-mapped form ::ffff:127.0.0.1, valid now
    const ServerCertificate& loopback() const { return loopback_; }
    const ServerCertificate& otherHost() const { return otherHost_; }    // DNS other.test only
    const ServerCertificate& expired() const { return expired_; }        // 127.0.0.1, ended in 2020
    const ServerCertificate& untrusted() const { return untrusted_; }    // 127.0.0.1, unknown issuer

private:
    TestAuthority() = default;
    std::unique_ptr<TemporaryDirectory> directory_;
    std::string caFile_;
    ServerCertificate loopback_, otherHost_, expired_, untrusted_;
};

}  // namespace fixtures
}  // namespace quorin

#endif
