#pragma once
// The client as the program entries put it together, logged in to the
// stand-in service over loopback (real libcurl), dialling on the simulated
// dialer, on the virtual clock. One service per test suite; each test starts
// from a reset service.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

#include "backend/ini_document.hpp"
#include "windows/login_window.hpp"
#include "client/client.hpp"
#include "core/text.hpp"
#include "netenv/sysprep.hpp"
#include "platform/sim/sim_ras.hpp"
#include "service/client_suite.hpp"

namespace qz::dial_test {

using Strings = std::vector<std::string>;

class DialScenario : public qzsvc_test::ClientSuite {
protected:
    // Runs what once, at the first call of the returned action.
    static std::function<void()> once(std::function<void()> what) {
        auto done = std::make_shared<bool>(false);
        return [done, what] {
            if (*done) return;
            *done = true;
            what();
        };
    }
    void SetUp() override {
        ClientSuite::SetUp();
        if (HasFatalFailure()) return;
        w.iphelper.home_network();
        w.services.typical_computer();
        w.windows.login_script = [this](LoginWindow& login) {
            login.form.edt_user.text = user;
            login.form.edt_pass.text = password;
            login.btn_loginClick();
        };
    }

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

    SimRasDialer& ras = w.ras;
    std::unique_ptr<Client> client;
    // The virtual clock moved on to t ms after the start of the test.
    void run_to(std::int64_t t) { w.loop.run_for(t - w.loop.elapsed_ms()); }
    // The servers dialled so far, in order.
    std::vector<std::string> dialled() const {
        std::vector<std::string> out;
        for (const auto& d : ras.dials) out.push_back(d.server);
        return out;
    }
    // The automatic line change ticked, every `seconds`.
    void automatic(const std::string& seconds) {
        w.main.aclcheck.checked = true;
        w.main.acltime.text = seconds;
    }
    // The line-change hot key ticked, on F6.
    void hot_key_on() {
        w.main.shortcutkeycheck.checked = true;
        w.main.shortcutname.text = "F6";
    }

    std::string user = "demo", password = "demo1234";
    bool rasman_key = true;
};

}  // namespace qz::dial_test
