#pragma once
// The client as the program entries put it together, logged in to the
// stand-in service over loopback (real libcurl), dialling on the simulated
// dialer, on the virtual clock. One service per test suite; each test starts
// from a reset service.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <memory>

#include "backend/ini_document.hpp"
#include "backend/login_window.hpp"
#include "client/client.hpp"
#include "core/text.hpp"
#include "netenv/sysprep.hpp"
#include "platform/posix/curl_http.hpp"
#include "platform/posix/iconv_codec.hpp"
#include "platform/sim/sim_ras.hpp"
#include "platform/sim/sim_secret.hpp"
#include "service/service_process.hpp"
#include "support/support.hpp"

namespace qz::dial_test {

using qzsvc_test::ServiceProcess;
using qzsvc_test::TempDir;
using Strings = std::vector<std::string>;

class DialScenario : public ::testing::Test {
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

    void SetUp() override {
        ASSERT_NE(service_, nullptr) << "the stand-in service did not start";
        ASSERT_TRUE(service_->control("reset"));
        log_start_ = service_->log_lines().size();
        profile_ = build_profile();
        profile_.discovery_host = host("discovery");
        profile_.second_node_host = host("second_node");
        profile_.account_service_host = host("account_service");
        profile_.banner_host = host("banner");
        app_ = std::make_unique<App>(App{w.state, profile_, w.ports, w.main, w.timers});
        w.ports.http = &curl_;
        w.ports.codec = &codec_;
        w.ports.secret = &secret_;
        w.iphelper.home_network();
        w.services.typical_computer();
        w.windows.login_script = [this](LoginWindow& login) {
            login.form.edt_user.text = user;
            login.form.edt_pass.text = password;
            login.btn_loginClick();
        };
    }

    static std::string host(const std::string& role) { return "127.0.0.1:" + std::to_string(service_->port(role)); }

    // Start-up, the login, the main window shown.
    void start() {
        // A computer that has used L2TP before: the RasMan parameters exist.
        if (rasman_key) {
            w.registry.create_key(Hive::LocalMachine, kRasManParametersKey);
            w.registry.write_dword(Hive::LocalMachine, kRasManParametersKey, "ProhibitIpSec", 1);
        }
        client = std::make_unique<Client>(*app_);
        ASSERT_TRUE(client->start());
        client->main_window.FormShow();
        w.loop.run_for(1000);
        ASSERT_TRUE(w.state.LoginSucceeded);
    }
    // Chooses a line of an area as a click on its row does.
    void choose(const std::string& area, const std::string& line) {
        const auto& areas = w.main.AreaTxt2.items;
        const auto a = std::find(areas.begin(), areas.end(), area);
        ASSERT_NE(a, areas.end()) << area;
        client->catalogue.areaitemclick(static_cast<int>(a - areas.begin()));
        for (const auto& row : w.main.vt1.rows) {
            if (row->name != line) continue;
            client->lines.line_list.focus(row);
            client->lines.line_list.vt1Click();
            ASSERT_EQ(w.main.IPAddrTxt.text, line);
            return;
        }
        FAIL() << "no row " << line;
    }
    void connect(const std::string& area, const std::string& line) {
        choose(area, line);
        client->dial.btn_connClick();
    }

    std::vector<std::string> logged(const std::string& file) const {
        std::vector<std::string> out;
        auto lines = service_->log_lines();
        for (std::size_t i = log_start_; i < lines.size(); ++i)
            if (lines[i].find("\"path\":\"/sysadmin/useradmin/" + file + "\"") != std::string::npos)
                out.push_back(lines[i]);
        return out;
    }
    std::string last_box() const { return w.dialogs.boxes.empty() ? std::string() : w.dialogs.boxes.back().text; }
    const SimRasDialer::DialRecord& last_dial() const { return ras.dials.back(); }
    bool idle() const { return w.main.btn_conn.enabled && !w.main.btn_disconn.enabled && w.main.vt1.enabled; }
    bool dialling_state() const { return !w.main.btn_conn.enabled && w.main.btn_disconn.enabled && !w.main.vt1.enabled; }
    // The routing table as sorted (destination, mask, gateway, interface)
    // rows, to compare before and after.
    using RouteKey = std::tuple<Ipv4, Ipv4, Ipv4, std::uint32_t>;
    std::vector<RouteKey> routes() const {
        std::vector<RouteKey> rows;
        for (const auto& r : w.iphelper.routes) rows.emplace_back(r.dest, r.mask, r.next_hop, r.if_index);
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    test::SimWorld w;
    SimRasDialer& ras = w.ras;
    Profile profile_;
    std::unique_ptr<App> app_;
    CurlHttpClient curl_;
    IconvCodec codec_;
    SimSecretStore secret_;
    std::unique_ptr<Client> client;
    std::string user = "demo", password = "demo1234";
    bool rasman_key = true;
    std::size_t log_start_ = 0;
    inline static TempDir* dir_ = nullptr;
    inline static ServiceProcess* service_ = nullptr;
};

}  // namespace qz::dial_test
