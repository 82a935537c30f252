// A fixture for tool tests against an https site on 127.0.0.1: a test authority made with openssl
// for the suite, and nginx serving a folder of files with the authority's loopback certificate.
// The tool is told to trust the authority with $QUORIN_CA_FILE=authority->caFile(). A suite derives
// as `class Suite : public HttpsSiteTest<Suite>` and gives
//   static const char* siteFolder();                   // the folder's name prefix
//   static void writeSite(TemporaryDirectory& files);  // the files the site serves
// Its tests are skipped where nginx or openssl is not installed, and fail where the site did not
// start; a suite's own SetUp calls HttpsSiteTest::SetUp first and returns when that skipped or failed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/http/nginx_fixture.h"
#include "tests/http/test_authority.h"
#include "tests/tools/tool_runner.h"

namespace quorin::fixtures {

template <typename Suite>
class HttpsSiteTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        authority = TestAuthority::make(&problem);
        if (!authority) return;
        files.reset(new TemporaryDirectory(Suite::siteFolder()));
        Suite::writeSite(*files);
        nginx = NginxServer::start(files->path(), &problem, authority->loopback().certificate,
                                   authority->loopback().key);
    }
    static void TearDownTestSuite() {
        nginx.reset();
        files.reset();
        authority.reset();
    }
    void SetUp() override {
        if (nginx) return;
        if (problem.rfind("not installed", 0) == 0) GTEST_SKIP() << problem;
        FAIL() << problem;
    }
    // Whether SetUp let the test go on.
    bool siteReady() const { return !IsSkipped() && !HasFatalFailure(); }

    // https://HOST:PORT/PATH on the site.
    static std::string siteUrl(const std::string& path, const std::string& host = "127.0.0.1") {
        return "https://" + host + ":" + std::to_string(nginx->port()) + path;
    }

    static inline std::unique_ptr<TestAuthority> authority;
    static inline std::unique_ptr<TemporaryDirectory> files;
    static inline std::unique_ptr<NginxServer> nginx;
    static inline std::string problem;
};

}  // namespace quorin::fixtures
