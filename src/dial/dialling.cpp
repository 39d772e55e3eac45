#include "dial/dialling.hpp"

#include <initializer_list>

#include "backend/backend.hpp"
#include "backend/ini_document.hpp"
#include "core/guarded.hpp"
#include "core/settings.hpp"
#include "core/text.hpp"
#include "core/window_host.hpp"
#include "core/worker.hpp"
#include "netenv/sysprep.hpp"

#include <algorithm>
#include <limits>

namespace qz {
namespace {

void set_panel(StatusBar& bar, std::size_t index, std::string text) {
    if (bar.panels.size() <= index) bar.panels.resize(index + 1);
    bar.panels[index] = std::move(text);
}

constexpr const char* kConnectedText = "Connected/Online";
constexpr const char* kDisconnectedText = "Disconnected/Offline";
constexpr const char* kParagraphBreak = "\r\n\r\n";

// The record of the connection's life (core/connection_record.hpp).
ConnectionRecord& record(App& app) { return app.state.connection_record; }

AttemptOrigin record_origin(ConnectOrigin origin) {
    switch (origin) {
    case ConnectOrigin::Change: return AttemptOrigin::Change;
    case ConnectOrigin::Redial: return AttemptOrigin::Redial;
    case ConnectOrigin::User: break;
    }
    return AttemptOrigin::User;
}

std::string_view ending_name(Ending how) {
    switch (how) {
    case Ending::Disconnect: return kEndDisconnect;
    case Ending::ChangeHangUp: return kEndChange;
    case Ending::DialError: return kEndDialError;
    case Ending::TimeOut: return kEndTimeOut;
    case Ending::Drop: return kEndDrop;
    case Ending::StartFailed: return kEndStartFailed;
    case Ending::Failed: return kEndFailed;
    case Ending::Exit: break;
    }
    return kEndExit;
}

}  // namespace

Dialling::Dialling(App& app, RasDialer& ras, Settings& settings)
    : app_(app), ras_(ras), settings_(&settings), texts_(app.state, *app.ports.textmap), random_(std::random_device{}()) {
    // The dial's events arrive through the adapter's own window procedure
    // (on Windows), outside the handler dispatch: a boundary of their own.
    ras_.set_notifier([this](std::uint64_t handle, std::uint32_t state) {
        guarded(app_.ports.errors, "RAS event", [&] { on_dial_event(handle, state); });
    });
    auto& t = app_.timers;
    dialupstatus_ = t.own(t.dialupstatus, [this] { dialupstatusTimer(); });
    dialupcheck_ = t.own(t.dialupcheck, [this] { dialupcheckTimer(); });
    timer2_ = t.own(t.Timer2, [this] { Timer2Timer(); });
    rast12_ = t.own(t.rast12, [this] { rast12Timer(); });
    autodialstatus_ = t.own(t.autodialstatus, [this] { autodialstatusTimer(); });
}

Dialling::~Dialling() { redial_retry_.cancel(); }

// ------------------------------------------------------------------ dial state

void Dialling::on_dial_event(std::uint64_t handle, std::uint32_t state) {
    // Only the dial under way (or the connection it became) records its
    // state; a late event of a dial that was hung up is ignored.
    if (handle == 0 || handle != conn_.VpnConnHandle) return;
    if (phase_ != ConnectionPhase::Dialling && phase_ != ConnectionPhase::Connected) return;
    dial_state_ = state;
    record(app_).note(StepKind::DialEvent, true, state);
}

void Dialling::query_status() {
    dial_state_ = conn_.VpnConnHandle != 0 ? ras_.status(conn_.VpnConnHandle) : kRasNoConnection;
}

std::string Dialling::state_text() const {
    if (dial_state_ == kRasConnected) return kConnectedText;
    if (dial_state_ == kRasDisconnected) return kDisconnectedText;
    if (dial_state_ > 600) return ras_.error_text(dial_state_);
    return "Connecting";
}

std::string Dialling::dial_error_text(std::uint32_t code) const {
    std::string_view en, zh;
    switch (code) {
    case 930: en = "cannot be authenticated"; zh = "服务器无法进行身份验证"; break;
    case 691: en = "Username or password cannot be verified"; zh = "用户名和密码无法验证"; break;
    case 619:
    case 800: en = "May your network to limit or the line fault"; zh = "可能您的网络有限制或此线路存在故障"; break;
    case 756:
    case 633: en = "System fault, please open the client or restart the computer"; zh = "系统故障，请重新打开客户端或重新启动电脑"; break;
    default: en = "Unable to connect, please replace the line"; zh = "无法连接，请更换线路"; break;
    }
    const std::string number = std::to_string(code);
    return texts_("Error:" + number + " " + std::string(en), "错误：" + number + " " + std::string(zh));
}

// --------------------------------------------------------------- control states

void Dialling::idle_controls() {
    auto& f = app_.main;
    for (Control* c : std::initializer_list<Control*>{&f.btn_speed, &f.vt1, &f.IPAddrTxt, &f.AreaTxt2, &f.routetype,
                                                      &f.sCheckBox1, &f.btn_conn, &f.rb_pptp, &f.rb_lp2p, &f.cesu,
                                                      &f.linenametxt, &f.linenamesearch})
        c->enabled = true;
    f.btn_disconn.enabled = false;
}

void Dialling::dialling_controls() {
    auto& f = app_.main;
    for (Control* c : std::initializer_list<Control*>{&f.IPAddrTxt, &f.AreaTxt2, &f.routetype, &f.sCheckBox1,
                                                      &f.btn_conn, &f.rb_pptp, &f.rb_lp2p, &f.cesu, &f.btn_speed,
                                                      &f.vt1, &f.linenametxt, &f.linenamesearch})
        c->enabled = false;
    f.btn_disconn.enabled = true;
}

void Dialling::rb_pptpClick() { app_.main.protocollabel.text = texts_("Protocol: Mode one", "模式: 模式一"); }
void Dialling::rb_lp2pClick() { app_.main.protocollabel.text = texts_("Protocol: Mode two", "模式: 模式二"); }

// --------------------------------------------------------------------- connect

// Enter in any box, the tray's and the list's items run the user's connect
// too: it acts only where the phase takes it.
void Dialling::btn_connClick() { connect(ConnectOrigin::User); }
void Dialling::btn_conn2Click() { connect(ConnectOrigin::Change); }

void Dialling::connect(ConnectOrigin origin, std::uint64_t pending) {
    // One attempt at a time, and never over a live connection or a teardown:
    // the sequence can wait while the window keeps answering, and a second
    // connect meanwhile is refused.
    bool takes = false;
    switch (origin) {
    case ConnectOrigin::User:
        // The user's own connect also replaces a change or a redial that
        // waits: the user's choice of line stands.
        takes = phase_ == ConnectionPhase::Idle || phase_ == ConnectionPhase::ChangePending ||
                phase_ == ConnectionPhase::RedialPending;
        break;
    case ConnectOrigin::Change:
        // A pending change dials once its pause has found it still current.
        takes = pending != 0 || phase_ == ConnectionPhase::Idle;
        break;
    case ConnectOrigin::Redial:
        // redial() has checked its phase.
        takes = true;
        break;
    }
    if (!takes) return;
    set_phase(ConnectionPhase::Preparing);
    origin_ = origin;
    const std::uint64_t attempt = ++attempt_;
    record(app_).begin(record_origin(origin));
    guarded(app_.ports.errors, "connect sequence", [&] { connect_sequence(origin, attempt); });
    record(app_).drop_if_empty();
    // Ended without a dial and without a teardown (a settings rule, no line,
    // the catalogue value): nothing was started. (After an empty catalogue
    // value the controls stay in the dialling state until the disconnect
    // command; the phase is Idle all the same.)
    if (attempt_ == attempt && phase_ == ConnectionPhase::Preparing) {
        if (origin == ConnectOrigin::Redial) {
            pend_redial();
        } else {
            ++attempt_;
            set_phase(ConnectionPhase::Idle);
        }
    }
}

bool Dialling::current(std::uint64_t attempt) const { return attempt == attempt_ && !app_.ports.loop->closing(); }

bool Dialling::wait(std::uint64_t attempt, const std::function<void()>& step) {
    if (step) step();
    return current(attempt);
}

bool Dialling::box(std::uint64_t attempt, const std::string& text, BoxKind kind) {
    return wait(attempt, [&] { app_.ports.dialogs->message_box(text, texts_.title(), kind); });
}

std::optional<std::uint64_t> Dialling::hang_up_for_change(std::uint64_t seen) {
    // Not over a teardown under way: its end would leave the change's dial
    // behind an idle phase.
    if (!current(seen) || phase_ == ConnectionPhase::HangingUp) return std::nullopt;
    end_connection(Ending::ChangeHangUp);
    return pend_change();
}

std::uint64_t Dialling::pend_change() {
    set_phase(ConnectionPhase::ChangePending);
    return ++attempt_;
}

void Dialling::dial_for_change(std::uint64_t change) { connect(ConnectOrigin::Change, change); }

void Dialling::drop_change(std::uint64_t change) {
    if (attempt_ != change || phase_ != ConnectionPhase::ChangePending) return;
    ++attempt_;
    set_phase(ConnectionPhase::Idle);
}

void Dialling::fail_attempt() { end_connection(Ending::Failed); }

void Dialling::set_phase(ConnectionPhase phase) {
    phase_ = phase;
    // What the other subsystems read of the connection: up, or not.
    app_.state.VpnConnected = phase == ConnectionPhase::Connected;
}


std::string Dialling::long_failure_message() const {
    const int lang = texts_.lang();
    std::vector<std::string> paragraphs;
    if (lang == 2) {
        paragraphs = {
            "Unable to establish a connection, please try one or more of the following operation:",
            "1、Your computer is the first use of L2TP protocol to login, please reboot your computer.",
            "2、The windows7/8/10 system, the need to close the client, then right click the client file select run as "
            "Administrator",
            "3、Open computer control panel -> open administrative tools -> Open Service -> Telephony and server is set to "
            "automatic and start",
            "4、find out c:\\windows\\system32\\logfiles\\wmi\\RTbackup,right key and add SYSTEM to full control,exit and "
            "relogin",
            "5、Add this program to a firewall or antivirus software (such as 360) in the trust program",
            "6、To reopen the client software"};
    } else {
        paragraphs = {"无法建立连接，请您尝试以下其中一种或多种操作:",
                      "1、您的电脑是第一次使用模式二登录，请您重新启动电脑即可",
                      "2、windows7/8/10系统，需关闭客户端，再以右键单击客户端文件选择以管理员身份运行",
                      "3、打开电脑控制面板-->打开管理工具--->打开服务--->把Telephony及server设为自动并启动",
                      "4、找到c:\\windows\\system32\\logfiles\\wmi\\RTbackup,右键调出他的属性再选择\"安全\",添加SYSTEM并把它的"
                      "权限中的完全控制给选上,确定后退出,重起一下即可",
                      "5、把此程序加入防火墙或防病毒类软件(如360安全卫士)的信任程序中",
                      "6、关闭客户端后重新打开"};
        if (lang == 3)
            for (auto& p : paragraphs) p = texts_.mapper().to_traditional(p);
    }
    std::string text;
    for (const auto& p : paragraphs) {
        if (!text.empty()) text += kParagraphBreak;
        text += p;
    }
    return text;
}

bool Dialling::prepare_l2tp(std::uint64_t attempt) {
    Registry& reg = *app_.ports.registry;
    auto& f = app_.main;
    // The switch cannot be written or the services not restarted: mode two
    // would be dialled on an unprepared system. The message the menu's
    // preparation shows, and the attempt ends.
    auto failed = [&] {
        record(app_).note(StepKind::L2tpPrepared, false);
        const std::string text =
            texts_("Could not force the L2TP settings: the system setting could not be written. Run the client as "
                   "administrator and try again.",
                   "L2TP设置未能强制生效：无法写入系统设置。请以管理员身份运行客户端后重试。");
        record(app_).finish(kEndL2tp, 0, {}, text);
        if (box(attempt, text, BoxKind::Warning)) fail_attempt();
        return false;
    };
    if (!reg.key_exists(Hive::LocalMachine, kRasManParametersKey)) {
        record(app_).note(StepKind::L2tpSwitch, false);
        const std::string text =
            texts_("System error, does not support L2TP, will be linked with Mode 1", "系统出错，不支持L2TP，将以模式一连接");
        record(app_).finish(kEndL2tp, 0, {}, text);
        if (box(attempt, text, BoxKind::Plain)) fail_attempt();
        return false;
    }
    const auto current = reg.read(Hive::LocalMachine, kRasManParametersKey, "ProhibitIpSec");
    if (!current || current->type != RegType::Dword || current->dword != 1) {
        if ((ops.record_prohibit_ipsec && !ops.record_prohibit_ipsec()) ||
            !reg.write_dword(Hive::LocalMachine, kRasManParametersKey, "ProhibitIpSec", 1))
            return failed();
        record(app_).note(StepKind::L2tpSwitch, true);
        std::string notice;
        if (texts_.lang() == 2) {
            notice = std::string("1、Setting L2TP parameters, please wait for 10 seconds") + kParagraphBreak +
                     "2、If there is a special problem, please restart your computer";
        } else {
            std::string a = "1、此台电脑是第一次使用模式二，点击确定后将自动进行必要的参数设置，请稍等10秒左右";
            std::string b = "2、如果导致您的网络断线或无法成功连接，请重新启动电脑再试";
            if (texts_.lang() == 3) {
                a = texts_.mapper().to_traditional(a);
                b = texts_.mapper().to_traditional(b);
            }
            notice = a + kParagraphBreak + b;
        }
        if (!box(attempt, notice, BoxKind::Plain)) return false;
        f.statuslabel.colour = kRed;
        f.statuslabel.text = texts_("Setting L2TP parameters, please wait for 10 seconds...",
                                    "正在进行L2TP设置，请稍等10秒左右......");
        bool prepared = true;
        // The service restart waits with the window answering: a disconnect
        // or a line change meanwhile, or the window closing, ends the attempt
        // here.
        if (!wait(attempt, [&] {
                prepared = !ops.forcel2tpsettings || ops.forcel2tpsettings();
                record(app_).note(StepKind::L2tpPrepared, prepared);
            }))
            return false;
        if (!prepared) return failed();
    }
    return true;
}

void Dialling::connect_sequence(ConnectOrigin origin, std::uint64_t attempt) {
    const bool twin = origin == ConnectOrigin::Change;
    auto& st = app_.state;
    auto& f = app_.main;
    Settings& settings = *settings_;

    // 1, 2: the settings, checked and saved.
    if (!settings.validatesettings()) return;
    if (!settings.savesettings()) return;
    // 3: cache and cookies (the line change cleans them itself).
    if (!twin && st.CleanCacheFlag && ops.clean_before_connect) {
        // The cleaning lets window messages through: a disconnect meanwhile
        // ends the attempt.
        bool cleaned = true;
        if (!wait(attempt, [&] {
                cleaned = ops.clean_before_connect();
                record(app_).note(StepKind::CacheCleaning, cleaned);
            }))
            return;
        if (!cleaned) return;
    }
    // 4, 5: the line.
    CurrentLineNode = f.vt1.focused;
    if (trim(f.IPAddrTxt.text).empty()) {
        f.IPAddrTxt.focused = true;
        return;
    }
    // 6: the dialling state; what is left of the previous dial goes.
    dialling_controls();
    clearvpnentry();

    // 7: the catalogue value.
    auto catalogue_error = [&] {
        box(attempt, texts_("Error occurred, please close the program to run", "发生错误，请关闭程序再重新运行"),
            BoxKind::Plain);
    };
    std::string value;
    if (st.LineCatalogue) value = st.LineCatalogue->read(f.AreaTxt2.text, f.IPAddrTxt.text);
    if (value.empty()) {
        catalogue_error();
        return;
    }
    // 8: the line, or a member of a group line.
    const LineValue line = split_line_value(value);
    const auto mode = decimal_number(line.mode);
    if (!mode) {
        catalogue_error();
        return;
    }
    std::string server, marknum, l2tpstatus;
    if (*mode != 2 || line.modekey.empty()) {
        server = decodeaddress(app_.profile, line.scrambled_address);
        marknum = line.marknum;
        l2tpstatus = line.l2tpstatus;
    } else {
        const auto pool = group_pool(*st.LineCatalogue, line.modekey, app_.profile);
        if (pool.empty()) {
            if (box(attempt,
                    texts_("No line matches this group line, please choose another line",
                           "此分组线路没有可用的线路，请选择其它线路"),
                    BoxKind::Plain))
                fail_attempt();
            return;
        }
        std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
        const PoolEntry& member = pool[pick(random_)];
        server = member.address;
        marknum = member.marknum;
        l2tpstatus = member.l2tpstatus;
    }
    const auto rule = decimal_number(l2tpstatus);
    if (!rule) {
        catalogue_error();
        return;
    }
    record(app_).note(StepKind::Line, true, *rule == 2 || (*rule == 1 && f.rb_pptp.checked) ? 1 : 2, f.AreaTxt2.text,
                      f.IPAddrTxt.text, server);

    // 9: routes before the tunnel.
    // (A server whose address cannot be found ends the attempt, with a box.)
    if (!wait(attempt, [&] {
            guarded(app_.ports.errors, "connect: routes before the dial", [&] {
                if (ops.routes_before_dial) ops.routes_before_dial(server);
            });
        }))
        return;

    // 10: progress.
    set_panel(f.StatusBar1, 0, texts_("Connecting....", "正在建立连接"));
    f.statuslabel.text = texts_("Connecting...", "正在建立连接");
    f.linelabel.text = texts_("Line:", "连接线路：") + f.IPAddrTxt.text;
    // A click, a tick or a report reply let through there may end the
    // attempt (or start a line change): nothing more of it runs then.
    if (!wait(attempt, [&] {
            if (app_.ports.windows) app_.ports.windows->pump_messages();
        }))
        return;

    // 11, 12: a fresh entry; the mode, and L2TP prepared when it will be dialled.
    RasEntry entry;
    const bool l2tp_due = *rule == 3 || (*rule == 1 && f.rb_lp2p.checked);
    if (l2tp_due && !prepare_l2tp(attempt)) return;
    const bool mode_one = *rule == 2 || (*rule == 1 && f.rb_pptp.checked);
    const int lang = texts_.lang();
    const std::string device_zh = mode_one ? "WAN 微型端口 (PPTP)" : "WAN 微型端口 (L2TP)";
    entry.device_name = lang == 2   ? std::string(mode_one ? "WAN Miniport (PPTP)" : "WAN Miniport (L2TP)")
                        : lang == 3 ? texts_.mapper().to_traditional(device_zh)
                                    : device_zh;
    entry.vpn_strategy = mode_one ? kVpnStrategyPptpFirst : kVpnStrategyL2tpOnly;

    // 13: the entry's phone number and the credentials.
    entry.device_type = "vpn";
    entry.phone_number = server;
    conn_.DialServer = server;
    RasCredentials credentials;
    if (marknum == "1") {
        credentials = {st.AccountUser, st.AccountPassword};
        conn_.StatusReportOff = true;
    } else if (marknum == "3" || marknum == "4" || marknum == "5" || marknum == "6" || marknum == "7") {
        credentials = {"radiusyun0" + marknum + "\\" + st.AccountUser, st.AccountPassword};
        conn_.StatusReportOff = true;
    } else {
        const Md5& md5 = *app_.ports.md5;
        const auto digest = md5hex(md5, st.SessionDigestA + app_.profile.checkcode_salt + st.SessionDigestB);
        if (!digest || st.SessionDigestA.empty() || st.SessionDigestB.empty()) {
            // The system's MD5 failed (now or for the session digests): no
            // request goes out with a check code the service must refuse.
            if (box(attempt, texts_.md5_failed(), BoxKind::Plain)) fail_attempt();
            return;
        }
        const std::string checkcode = *digest;
        const HttpRequest request = backend_post_request(
            "http://" + st.PrimaryNode + std::string(kBackendPath) + std::string(kIpcheckFile),
            {"serverip=" + server, "username=" + st.AccountUser, "Upassword=" + st.AccountPassword,
             "checkcode=" + checkcode},
            kIpcheckTimeoutMs);
        HttpClient* http = app_.ports.http;
        const TextCodec* codec = app_.ports.codec;
        // The request runs off the window thread; the window keeps answering.
        record(app_).note(StepKind::PredialSent, true, 0, st.PrimaryNode);
        std::optional<std::pair<int, std::string>> answer;
        if (!wait(attempt, [&] {
                answer = await_responsive(*app_.ports.loop, [http, codec, request]() -> std::pair<int, std::string> {
                    const HttpResponse r = http->send(request);
                    const int status = r.ok ? r.status : 0;
                    if (!r.ok || r.status < 200 || r.status > 299) return {status, {}};
                    return {status, codec->to_utf8(r.body, content_type_charset(r.content_type))};
                });
            }))
            return;
        const std::string reply = answer ? answer->second : std::string();
        const int answer_status = answer ? answer->first : 0;
        if (reply.empty()) {
            record(app_).note(StepKind::PredialAnswer, false, answer_status, kPredialEmpty);
            const std::string text = texts_("network quality is poor, please try connecting again or try again later",
                                            "服务器繁忙或此时网络质量差，请更换线路或稍后再试");
            record(app_).finish(kEndRefused, 0, {}, text);
            fail_attempt();
            f.statuslabel.text = text;
            return;
        }
        const PredialCredentials issued = read_predial_reply(reply, st.AccountUser, st.AccountPassword, app_.profile);
        record(app_).note(StepKind::PredialAnswer, !issued.user.empty(), answer_status,
                          issued.user.empty()              ? kPredialNoUser
                          : issued.issued_password         ? kPredialIssued
                          : reply == kOwnCredentialsToken  ? kPredialOwn
                                                           : kPredialIssuedUser);
        if (issued.user.empty()) {
            const std::string text =
                texts_("Unable to query the server line information, please try connecting again or try again later.",
                       "无法向服务器查询线路信息，请重新尝试连接或稍后再试.");
            record(app_).finish(kEndRefused, 0, {}, text);
            if (box(attempt, text, BoxKind::Plain)) fail_attempt();
            return;
        }
        credentials = {issued.user, issued.password};
        conn_.StatusReportOff = !issued.issued_password;
    }

    // 14: the names of this dial.
    const LocalTime now = local_time(app_.ports.loop->now());
    conn_.DialEntryName = dial_entry_name(now);
    conn_.SessionUniqueId = session_unique_id(now, random_);

    // 15: encryption and authentication.
    const bool enhanced = f.sCheckBox1.checked && mode_one;
    entry.options = enhanced ? kRasOptionsEnhanced : kRasOptionsStandard;
    entry.encryption_type = enhanced ? kEncryptionRequireMax : kEncryptionOptional;

    // 16, 17: the entry and its credentials. The entry is in the journal
    // before it exists, so a crash never leaves it behind.
    // A box's own loop lets the hot key and ticks through: the disconnect
    // after it is this attempt's only while the attempt is still current.
    auto write_failed = [&] {
        if (box(attempt, long_failure_message(), BoxKind::Plain)) fail_attempt();
    };
    if (ops.record_entry && !ops.record_entry(conn_.DialEntryName)) {
        if (box(attempt,
                texts_("The record of the network changes could not be written, so the client does not dial. Please "
                       "check that the disk is not full and try again.",
                       "无法写入网络更改记录，客户端不会拨号。请检查磁盘是否已满后再试。"),
                BoxKind::Warning))
            fail_attempt();
        return;
    }
    std::uint32_t written = ras_.set_entry(conn_.DialEntryName, entry);
    if (written == 0) written = ras_.set_credentials(conn_.DialEntryName, credentials);
    record(app_).note(StepKind::EntryWritten, written == 0, written, conn_.DialEntryName);
    if (written != 0) {
        write_failed();
        return;
    }

    // 18: the dial.
    conn_.VpnConnHandle = 0;
    dial_state_ = 0;
    RasCredentials stored;
    std::uint32_t rc = ras_.get_credentials(conn_.DialEntryName, stored);
    if (rc == 0) {
        std::uint64_t handle = 0;
        rc = ras_.dial(conn_.DialEntryName, stored, handle);
        conn_.VpnConnHandle = handle;
    }
    record(app_).note(StepKind::DialStarted, rc == 0, rc);
    if (rc != 0) {
        end_connection(Ending::StartFailed, rc);
        return;
    }
    set_phase(ConnectionPhase::Dialling);
    app_.ports.tray->set_state(TrayState::Dialling);
    dialupstatus_.enable();
    timer2_.enable();
    f.btn_conn.enabled = false;
    rast12_.enable();
    // Every dial, whoever started it, is abandoned after 14 s.
    dialupcheck_.enable();
    f.datalabel.text.clear();
    conn_.ConnectStartTime = app_.ports.loop->now();
    if (!twin && ops.arm_autochange) ops.arm_autochange();
}

// ------------------------------------------------------------------ monitoring

void Dialling::connected_actions() {
    auto& f = app_.main;
    set_phase(ConnectionPhase::Connected);
    record(app_).connected(
        std::chrono::duration_cast<std::chrono::milliseconds>(app_.ports.loop->now() - conn_.ConnectStartTime).count(),
        ras_.client_address(conn_.VpnConnHandle).value_or(std::string()));
    app_.ports.tray->set_state(TrayState::Connected);
    f.com_game.enabled = false;
    f.statuslabel.colour = kRed;
    f.statuslabel.text = texts_("Connected", "连接成功");
    set_panel(f.StatusBar1, 0, texts_("Connected", "服务器连接成功"));
    guarded(app_.ports.errors, "connected: tunnel up", [&] {
        if (ops.tunnel_up) ops.tunnel_up();
    });
    f.btn_speed.enabled = false;
    f.vt1.enabled = false;
    rast12_.enable();
    f.btn_disconn.enabled = true;
    if (conn_.StatusReportOff) {
        if (ops.stop_reports) ops.stop_reports();
    } else if (ops.start_reports) {
        ops.start_reports();
    }
    // The drop watcher runs while the connection is up, until the redial
    // limit is reached.
    if (RedialCount < kRedialLimit) autodialstatus_.enable();
}

void Dialling::delete_dial_entry() {
    if (conn_.DialEntryName.empty()) return;
    if (ras_.delete_entry(conn_.DialEntryName) == 0 && ops.forget_entry) ops.forget_entry(conn_.DialEntryName);
}

void Dialling::dialupstatusTimer() {
    if (phase_ != ConnectionPhase::Dialling) {
        dialupstatus_.disable();
        return;
    }
    if (state_text() == kConnectedText || dial_state_ == kRasConnected) {
        connected_actions();
        delete_dial_entry();
        dialupcheck_.disable();
        dialupstatus_.disable();
    } else if (dial_state_ > kRasNoConnection && dial_state_ <= 1000) {
        end_connection(Ending::DialError, dial_state_);
        if (ops.restart_autochange)
            guarded(app_.ports.errors, "dial error: automatic change", [&] { ops.restart_autochange(); });
    }
}

void Dialling::dialupcheckTimer() {
    // Runs once per dial.
    dialupcheck_.disable();
    if (phase_ != ConnectionPhase::Dialling) return;
    query_status();
    if (dial_state_ == kRasConnected) {
        connected_actions();
        delete_dial_entry();
        dialupstatus_.disable();
    } else {
        end_connection(Ending::TimeOut);
    }
    // After either outcome the automatic change, when it runs, goes on at
    // once; the teardown is complete before it dials.
    if (ops.restart_autochange)
        guarded(app_.ports.errors, "dial end: automatic change", [&] { ops.restart_autochange(); });
}

void Dialling::Timer2Timer() {
    if (phase_ != ConnectionPhase::Dialling && phase_ != ConnectionPhase::Connected) {
        timer2_.disable();
        return;
    }
    if (state_text() != kConnectedText) return;
    auto& st = app_.state;
    auto& f = app_.main;
    f.statuslabel.text = texts_("Connected", "连接成功");
    set_panel(f.StatusBar1, 0, texts_("Connected", "服务器连接成功"));
    Tray& tray = *app_.ports.tray;
    if (st.TrayAfterConnectFlag) tray.minimise_to_tray();
    tray.set_hint(f.caption);
    std::string text;
    const std::string info = shown_service_text(st.AccountInfoText, kShownServiceTextMax);
    switch (texts_.lang()) {
    case 2: text = "UserName:" + st.AccountUser + "\n" + info; break;
    case 3:
        text = texts_.mapper().to_traditional("用户名:") + st.AccountUser + "\n" + texts_.mapper().to_traditional(info);
        break;
    default: text = "用户名:" + st.AccountUser + "\n" + info; break;
    }
    tray.balloon(f.caption, text, 10, BalloonIcon::Info);
    timer2_.disable();
    guarded(app_.ports.errors, "connected: speed test stop", [&] {
        if (ops.stop_speed_test) ops.stop_speed_test();
    });
}

std::optional<RasStatistics> Dialling::counters() {
    if (conn_.VpnConnHandle == 0) return std::nullopt;
    auto stats = ras_.statistics(conn_.VpnConnHandle);
    if (!stats) return std::nullopt;
    if (counter_handle_ == conn_.VpnConnHandle) {
        // Unsigned differences: right across a wrap of the 32-bit counters.
        stats->bytes_sent -= counter_base_.bytes_sent;
        stats->bytes_received -= counter_base_.bytes_received;
    }
    return stats;
}

void Dialling::reset_counters() {
    counter_handle_ = conn_.VpnConnHandle;
    counter_base_ = {};
    if (conn_.VpnConnHandle == 0) return;
    if (auto stats = ras_.statistics(conn_.VpnConnHandle)) counter_base_ = *stats;
}

void Dialling::rast12Timer() {
    if (phase_ != ConnectionPhase::Dialling && phase_ != ConnectionPhase::Connected) {
        rast12_.disable();
        return;
    }
    if (dial_state_ != kRasConnected && state_text() != kConnectedText) return;
    auto& f = app_.main;
    const RasStatistics stats = counters().value_or(RasStatistics{});
    const std::string sent = kilobytes_text(stats.bytes_sent);
    const std::string received = kilobytes_text(stats.bytes_received);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(app_.ports.loop->now() - conn_.ConnectStartTime);
    const std::string online = online_time_text(elapsed);
    auto traffic = [&](const std::string& sent_kb, const std::string& received_kb, const std::string& time) {
        switch (texts_.lang()) {
        case 2: return "Data:" + sent_kb + "KB/" + received_kb + "KB  Time:" + time;
        case 3:
            return texts_.mapper().to_traditional("已加速:") + sent_kb + "KB/" + received_kb + "KB  " +
                   texts_.mapper().to_traditional("在线时间:") + time;
        default: return "已加速:" + sent_kb + "KB/" + received_kb + "KB  在线时间:" + time;
        }
    };
    const std::string text = traffic(sent, received, online);
    set_panel(f.StatusBar1, 1, text);
    f.datalabel.text = text;
    // The counters at their top (32 bits) and the last second of a day.
    const std::string most = kilobytes_text(std::numeric_limits<std::uint32_t>::max());
    f.datalabel.longest = traffic(most, most, online_time_text(std::chrono::seconds(24 * 3600 - 1)));
    f.datalabel.colour = kRed;
    f.statuslabel.colour = kRed;
    f.linelabel.colour = kRed;
}

void Dialling::autodialstatusTimer() {
    // The drop watcher looks at a connection that is up, and at nothing else.
    if (phase_ != ConnectionPhase::Connected) {
        autodialstatus_.disable();
        return;
    }
    guarded(app_.ports.errors, "status query", [&] {
        query_status();
        if (dial_state_ == kRasConnected && state_text() == kConnectedText) return;
        end_connection(Ending::Drop);
        if (app_.state.RedialFlag) {
            // The interval the watcher of the redialled connection ticks at.
            if (const auto seconds = app_.state.RedialSeconds; seconds && *seconds > 0)
                autodialstatus_.set_interval(static_cast<int>(std::min<long long>(*seconds, kRedialMaxSeconds) * 1000));
            redial();
        }
    });
}

void Dialling::redial(std::uint64_t pending) {
    if (RedialCount >= kRedialLimit) return;
    // The drop watcher's redial runs from Idle, a retry only while its
    // pending redial is still the current attempt.
    if (pending != 0 ? phase_ != ConnectionPhase::RedialPending || attempt_ != pending
                     : phase_ != ConnectionPhase::Idle)
        return;
    ++RedialCount;
    connect(ConnectOrigin::Redial, pending);
}

void Dialling::pend_redial() {
    // The retry is due at the redial interval, while the redial is on and
    // under its limit; otherwise nothing is pending.
    const auto& st = app_.state;
    const auto seconds = st.RedialSeconds;
    ++attempt_;
    redial_retry_.cancel();
    if (!st.RedialFlag || RedialCount >= kRedialLimit || !seconds || *seconds <= 0) {
        set_phase(ConnectionPhase::Idle);
        return;
    }
    set_phase(ConnectionPhase::RedialPending);
    const std::uint64_t pending = attempt_;
    redial_retry_ = app_.ports.loop->after(static_cast<int>(std::min<long long>(*seconds, kRedialMaxSeconds) * 1000),
                                           [this, pending] {
                                               guarded(app_.ports.errors, "redial", [&] { redial(pending); });
                                           });
}

void Dialling::resume_check() {
    if (phase_ == ConnectionPhase::Connected) autodialstatusTimer();
}

// ------------------------------------------------------------------ disconnect

bool Dialling::hang_up_and_wait(std::uint64_t handle) {
    ras_.hang_up(handle);
    // Polled every 50 ms for at most 3000 ms; a hang-up that does not
    // complete by then is abandoned.
    for (int waited = 0;; waited += kHangUpPollMs) {
        const std::uint32_t status = ras_.status(handle);
        if (handle == conn_.VpnConnHandle) dial_state_ = status;
        if (status == kRasDisconnected || status == kRasNoConnection) return true;
        if (waited >= kHangUpLimitMs) return false;
        app_.ports.loop->block(kHangUpPollMs);
    }
}

void Dialling::clearvpnentry() {
    guarded(app_.ports.errors, "entry: hang-up", [&] {
        if (conn_.VpnConnHandle != 0) {
            hang_up_and_wait(conn_.VpnConnHandle);
            conn_.VpnConnHandle = 0;
        }
    });
    guarded(app_.ports.errors, "entry: delete", [&] {
        const std::string& name = conn_.DialEntryName;
        if (ras_.validate_entry_name(name) == 0) {
            // Valid and free: no entry to delete (one whose writing failed
            // leaves nothing behind), and nothing left for the journal to undo.
            if (!name.empty() && ops.forget_entry) ops.forget_entry(name);
            return;
        }
        const auto active = ras_.active_connections();
        if (!active.empty() && active.front().entry_name == name) hang_up_and_wait(active.front().handle);
        if (name.empty()) return;
        std::uint32_t rc = ras_.delete_entry(name);
        if (rc != 0) rc = ras_.delete_entry(name);
        if (rc == 0 && ops.forget_entry) ops.forget_entry(name);
    });
}

void Dialling::btn_disconnClick() { end_connection(Ending::Disconnect); }
void Dialling::btn_disconn2Click() { end_connection(Ending::ChangeHangUp); }
void Dialling::end_for_exit() { end_connection(Ending::Exit); }

void Dialling::end_connection(Ending how, std::uint32_t code) {
    // A way out that runs while the teardown is already under way (a handler
    // let through by its steps) has nothing left to do.
    if (phase_ == ConnectionPhase::HangingUp) return;
    auto& f = app_.main;
    const bool disconnect = how == Ending::Disconnect || how == Ending::ChangeHangUp || how == Ending::Failed;
    // An attempt of a redial that ends before it is up is tried again, unless
    // the user ended it, the program exits or a line change takes over.
    const bool retry = origin_ == ConnectOrigin::Redial &&
                       (phase_ == ConnectionPhase::Preparing || phase_ == ConnectionPhase::Dialling) &&
                       how != Ending::Disconnect && how != Ending::ChangeHangUp && how != Ending::Exit;
    // Only an attempt under way (or a connection) ends in the record.
    const bool live = phase_ == ConnectionPhase::Preparing || phase_ == ConnectionPhase::Dialling ||
                      phase_ == ConnectionPhase::Connected;
    set_phase(ConnectionPhase::HangingUp);
    // Whatever waited for the attempt or the connection that ends here sees
    // it ended (a pending retry of a failed redial too).
    ++attempt_;

    // What the user is told, first: handlers that run during the hang-up
    // see it already.
    switch (how) {
    case Ending::Disconnect:
    case Ending::ChangeHangUp:
    case Ending::Failed:
        f.statuslabel.text = texts_("disconnecting....", "正在断开");
        // The stop report takes its copy now, before the hang-up.
        guarded(app_.ports.errors, "teardown: stop report", [&] {
            if (ops.stop_report) ops.stop_report(conn_);
        });
        break;
    case Ending::DialError:
        f.statuslabel.colour = kRed;
        f.statuslabel.text = dial_error_text(code);
        break;
    case Ending::TimeOut:
        f.statuslabel.colour = kRed;
        f.statuslabel.text = texts_("Unable to connect, please replace the other line retry", "不能连接，请更换其它线路再试");
        break;
    case Ending::Drop:
        f.statuslabel.colour = kRed;
        f.statuslabel.text = texts_("Disconnected", "已断开连接");
        app_.ports.tray->balloon(texts_("Status Info", "断开提示"), texts_("vpn is disconnected", "已经断开连接"), 10,
                                 BalloonIcon::Info);
        break;
    case Ending::StartFailed:
        f.statuslabel.text = texts_("Error cole:", "错误代码") + std::to_string(code) + "-" + ras_.error_text(code);
        break;
    case Ending::Exit: break;
    }

    // The controls.
    app_.ports.tray->set_state(TrayState::Idle);
    idle_controls();
    // After a time-out the enhanced-encryption box stays disabled until the
    // next full return to idle.
    if (how == Ending::TimeOut) f.sCheckBox1.enabled = false;
    if (disconnect) {
        f.com_game.enabled = true;
        f.btn_zz.enabled = true;
        set_panel(f.StatusBar1, 0, texts_("Disconnected", "连接已断开"));
        f.statuslabel.text = texts_("Disconected", "连接已经断开");
        f.linelabel.colour.reset();
        f.datalabel.colour.reset();
    }
    if (live)
        record(app_).finish(ending_name(how), code,
                            how == Ending::DialError || how == Ending::StartFailed ? ras_.error_text(code) : std::string(),
                            f.statuslabel.text);

    // The timers of the dial and the connection, and the reports.
    dialupstatus_.disable();
    dialupcheck_.disable();
    timer2_.disable();
    rast12_.disable();
    autodialstatus_.disable();
    guarded(app_.ports.errors, "teardown: reports", [&] {
        if (ops.stop_reports) ops.stop_reports();
    });
    // The user's disconnect stops the automatic change; the change's own
    // hang-up and a failed dial leave it running.
    if (how == Ending::Disconnect || how == Ending::Failed) guarded(app_.ports.errors, "teardown: automatic change", [&] {
            if (ops.stop_autochange) ops.stop_autochange();
        });

    // The hang-up, the entry, the tunnel's routes and DNS servers.
    reset_counters();
    clearvpnentry();
    if (live) record(app_).note(StepKind::HangUp, conn_.VpnConnHandle == 0);
    guarded(app_.ports.errors, "teardown: tunnel down", [&] {
        if (ops.tunnel_down) ops.tunnel_down();
    });
    if (retry)
        pend_redial();
    else
        set_phase(ConnectionPhase::Idle);
}

}  // namespace qz
