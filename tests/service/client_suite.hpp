#pragma once
// A suite of tests of the client against the stand-in service: one service per
// suite on free loopback ports, reset before each test; a profile whose hosts
// are the service's listeners; the client's HTTP on libcurl with replies
// decoded by iconv, as on Linux. The request log lines of the test itself are
// at hand by endpoint.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/profile.hpp"
#include "platform/posix/curl_http.hpp"
#include "platform/posix/iconv_codec.hpp"
#include "platform/sim/sim_secret.hpp"
#include "service/service_process.hpp"
#include "support/support.hpp"

namespace qzsvc_test {

class ClientSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        service_ = new ServiceProcess(dir_->path());
        if (!service_->start()) {
            delete service_;
            service_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete service_;
        delete dir_;
        service_ = nullptr;
        dir_ = nullptr;
    }

    // The service reset, the profile on its ports, the world's HTTP, codec
    // and secret store; app_ is the world's application on that profile.
    void SetUp() override {
        ASSERT_NE(service_, nullptr) << "the stand-in service did not start";
        ASSERT_TRUE(service_->control("reset"));
        log_start_ = service_->log_lines().size();
        profile_ = qz::build_profile();
        profile_.discovery_host = host("discovery");
        profile_.second_node_host = host("second_node");
        profile_.account_service_host = host("account_service");
        profile_.banner_host = host("banner");
        app_ = std::make_unique<qz::App>(qz::App{w.state, profile_, w.ports, w.main, w.timers});
        w.ports.http = &curl_;
        w.ports.codec = &codec_;
        w.ports.secret = &secret_;
    }

    static std::string host(const std::string& role) { return "127.0.0.1:" + std::to_string(service_->port(role)); }
    static std::string port(const std::string& role) { return std::to_string(service_->port(role)); }
    static bool control(const std::string& what) { return service_->control(what); }

    // This test's log lines of requests whose path ends in the file.
    std::vector<std::string> logged(const std::string& file) const {
        std::vector<std::string> out;
        auto lines = service_->log_lines();
        for (std::size_t i = log_start_; i < lines.size(); ++i)
            if (lines[i].find("\"path\":\"/sysadmin/useradmin/" + file + "\"") != std::string::npos)
                out.push_back(lines[i]);
        return out;
    }

    qz::test::SimWorld w;
    qz::Profile profile_;
    std::unique_ptr<qz::App> app_;
    qz::CurlHttpClient curl_;
    qz::IconvCodec codec_;
    qz::SimSecretStore secret_;
    std::size_t log_start_ = 0;
    static inline TempDir* dir_ = nullptr;
    static inline ServiceProcess* service_ = nullptr;
};

}  // namespace qzsvc_test
