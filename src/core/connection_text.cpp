/*
 * Turns the connection record into readable text: each helper maps a record field or code to an
 * English or Chinese phrase, and fill drops those phrases into a template for the same language.
 * describe_step builds the text of one step from its kind and its a, b, c, number, ok, more and
 * journalled fields. attempt_lines puts the step time before each step and, after an Ended step
 * whose code has help, two indented lines with the cause and what to try. record_text joins
 * attempt titles and their lines with CRLF and redacts the whole text once at the end, so titles
 * and steps alike lose secrets and own addresses.
 */
#include "core/connection_text.hpp"

#include <cstdio>
#include <ctime>
#include <initializer_list>

namespace qz {
namespace {

// The template in the current language with {0}, {1}, ... replaced by the
// run-time data, which is never mapped to Traditional characters.
std::string fill(std::string templ, std::initializer_list<std::string_view> args) {
    // Scans the template one character at a time, and only the exact pattern '{', one digit, '}'
    // counts as a placeholder, so there are at most ten (0 to 9) and "{10}" is copied as text. A
    // placeholder whose digit has no argument is removed without output. For example "Line {1}
    // ({0})" with args "a", "b" gives "Line b (a)".
    std::string out;
    // The extra 32 bytes are only a guess at the room the arguments need; the string still grows
    // past it.
    out.reserve(templ.size() + 32);
    for (std::size_t i = 0; i < templ.size(); ++i) {
        // The i + 2 < size test keeps templ[i + 2] in range, so a '{' near the end of the template
        // is copied as plain text.
        if (templ[i] == '{' && i + 2 < templ.size() && templ[i + 2] == '}' && templ[i + 1] >= '0' &&
            templ[i + 1] <= '9') {
            const std::size_t n = static_cast<std::size_t>(templ[i + 1] - '0');
            if (n < args.size()) out += *(args.begin() + n);
            // Skips the digit and the closing brace; the loop's ++i then moves past the brace.
            i += 2;
            continue;
        }
        out += templ[i];
    }
    return out;
}

// Decimal text of n with a '-' sign when negative; counts, codes and HTTP statuses all go through
// here.
std::string number_text(std::int64_t n) { return std::to_string(n); }

// t takes the English text first and the Chinese second, and every helper below calls it in that
// order.
std::string ok_text(bool ok, const Texts& t) { return ok ? t("done", "成功") : t("failed", "失败"); }

std::string journal_text(const RecordStep& s, const Texts& t) {
    // Returns an empty string when the step was not journalled, so callers can always append the
    // result.
    return s.journalled ? t(" (journalled)", "（已记入恢复记录）") : std::string();
}

std::string more_text(const RecordStep& s, const Texts& t) {
    // Zero means there were no similar steps, so nothing is appended; for more == 3 the English
    // text is " and 3 more like it".
    if (s.more == 0) return {};
    return fill(t(" and {0} more like it", "，另有{0}条同类"), {number_text(s.more)});
}

std::string servers_text(std::string_view servers, const Texts& t) {
    // An empty list of servers is shown as obtained automatically instead of as an empty gap.
    return servers.empty() ? t("(automatic)", "（自动获取）") : std::string(servers);
}

std::string origin_text(AttemptOrigin o, const Texts& t) {
    switch (o) {
    case AttemptOrigin::Change: return t("line change", "换线");
    case AttemptOrigin::Redial: return t("redial", "断线重拨");
    case AttemptOrigin::User: break;
    }
    // Both User and any value not listed in the switch end up here and read as a plain connect.
    return t("connect", "连接");
}

// Compares how with the kEnd... constants one at a time; any value that matches none of them,
// including an empty one, reads as a program exit.
std::string ending_text(std::string_view how, const Texts& t) {
    if (how == kEndDisconnect) return t("disconnected", "已断开");
    if (how == kEndChange) return t("hung up for a line change", "换线时断开");
    if (how == kEndDialError) return t("dial error", "拨号出错");
    if (how == kEndTimeOut) return t("not connected within 14 s", "14秒内未能连接");
    if (how == kEndDrop) return t("connection dropped", "连接掉线");
    if (how == kEndStartFailed) return t("the dial could not start", "拨号未能开始");
    if (how == kEndFailed) return t("a step failed", "有步骤失败");
    if (how == kEndRefused) return t("refused by the pre-dial check", "拨号前检查未通过");
    if (how == kEndL2tp) return t("L2TP preparation failed", "L2TP准备失败");
    if (how == kEndUnresolved) return t("server name not resolved", "无法解析服务器名称");
    return t("program exit", "程序退出");
}

// Any answer that matches none of the four kPredial... constants is read as an answer without a
// dial name.
std::string predial_text(std::string_view answer, const Texts& t) {
    if (answer == kPredialEmpty) return t("no answer", "无应答");
    if (answer == kPredialOwn) return t("dial with the account's own name and password", "使用帐户本身的用户名和密码拨号");
    if (answer == kPredialIssued) return t("issued a dial name and password", "下发了拨号用户名和密码");
    if (answer == kPredialIssuedUser) return t("issued a dial name (account password)", "下发了拨号用户名（使用帐户密码）");
    return t("no dial name in the answer", "应答中没有拨号用户名");
}

// Only the four known answers get their own text; every other answer reads as accepted.
std::string report_answer_text(std::string_view answer, const Texts& t) {
    if (answer == kReportEmpty) return t("no answer", "无应答");
    if (answer == kReportOverLimit) return t("over the limit: the session ends", "超出限制：会话结束");
    if (answer == kReportExpired) return t("account expired: the session ends", "帐户已到期：会话结束");
    if (answer == kReportUsedUp) return t("time used up: the session ends", "时间已用完：会话结束");
    return t("accepted", "已接受");
}

// Any verb other than stop or start is read as ending the service's host process.
std::string service_verb_text(std::string_view verb, const Texts& t) {
    if (verb == kServiceStop) return t("stop", "停止");
    if (verb == kServiceStart) return t("start", "启动");
    return t("end its host process", "结束其宿主进程");
}

// Neither automatic nor the hot key means the one-click change.
std::string change_reason_text(std::string_view why, const Texts& t) {
    if (why == kChangeAutomatic) return t("automatic, at the interval", "自动换IP（按时间间隔）");
    if (why == kChangeHotKey) return t("the hot key", "手工换IP热键");
    return t("one-click change", "一键换IP");
}

// Replaces every whole occurrence of needle: for an address, one not part of
// a longer address (10.0.0.5 is not in 10.0.0.50).
void replace_whole(std::string& text, std::string_view needle, std::string_view with, bool address) {
    // Without this check an empty needle would match at every position and the loop would never
    // end.
    if (needle.empty()) return;
    // The characters an IPv4 or IPv6 address can contain: digits, dots, colons and hex letters in
    // either case.
    auto part_of_address = [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == ':' ||
                                               (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    std::size_t at = 0;
    while ((at = text.find(needle, at)) != std::string::npos) {
        const std::size_t end = at + needle.size();
        // Outside address mode every match is whole. In address mode a match is whole only if the
        // characters on both sides are not address characters, or it touches the start or end of
        // the text.
        const bool whole = !address || ((at == 0 || !part_of_address(text[at - 1])) &&
                                        (end >= text.size() || !part_of_address(text[end])));
        if (!whole) {
            at = end;
            continue;
        }
        text.replace(at, needle.size(), with);
        // Scanning resumes after the replacement text, so a replacement that contains the needle
        // is not matched again.
        at += with.size();
    }
}

}  // namespace

std::string ras_state_name(std::uint32_t state) {
    // Holds the 25 consecutive states 0 to 24 in the order of their values, so the state is the
    // index: state 2 gives "RASCS_ConnectDevice".
    static constexpr const char* kNames[] = {
        "RASCS_OpenPort", "RASCS_PortOpened", "RASCS_ConnectDevice", "RASCS_DeviceConnected",
        "RASCS_AllDevicesConnected", "RASCS_Authenticate", "RASCS_AuthNotify", "RASCS_AuthRetry",
        "RASCS_AuthCallback", "RASCS_AuthChangePassword", "RASCS_AuthProject", "RASCS_AuthLinkSpeed",
        "RASCS_AuthAck", "RASCS_ReAuthenticate", "RASCS_Authenticated", "RASCS_PrepareForCallback",
        "RASCS_WaitForModemReset", "RASCS_WaitForCallback", "RASCS_Projected", "RASCS_StartAuthentication",
        "RASCS_CallbackComplete", "RASCS_LogonNetwork", "RASCS_SubEntryConnected", "RASCS_SubEntryDisconnected",
        "RASCS_ApplySettings"};
    if (state < std::size(kNames)) return kNames[state];
    // States above the array's range that have names are handled one by one here.
    switch (state) {
    case 0x1000: return "RASCS_Interactive";
    case 0x1001: return "RASCS_RetryAuthentication";
    case 0x1002: return "RASCS_CallbackSetByCaller";
    case 0x1003: return "RASCS_PasswordExpired";
    case 0x1004: return "RASCS_InvokeEapUI";
    case 0x2000: return "RASCS_Connected";
    case 0x2001: return "RASCS_Disconnected";
    default: break;
    }
    // A value from 601 to 1000 with no name is shown as an error code, for example 691 gives
    // "error 691"; any other unnamed value, such as 25, gives "state 25".
    if (state > 600 && state <= 1000) return "error " + std::to_string(state);
    return "state " + std::to_string(state);
}

// The views point at string literals, so the help stays valid for the whole run. A code that is
// not listed gets nullopt, and the caller then adds no help lines.
std::optional<RasHelp> ras_help(std::uint32_t code) {
    switch (code) {
    case 619:
        return RasHelp{
            "连接没有建立起来：通往服务器的VPN数据（模式一所用的GRE协议，或模式二所用的UDP 500、4500、1701端口）被路由器、防火墙或网络运营商挡住了，也可能是这条线路暂时故障。",
            "换用另一种模式（模式一与模式二互换）或另一条线路再试；检查路由器是否开启了VPN穿透，暂时关闭防火墙或安全软件后再试。",
            "The connection could not be set up: the VPN traffic to the server (GRE for mode one, UDP ports 500, 4500 "
            "and 1701 for mode two) is blocked by a router, a firewall or the network provider, or the line is down "
            "for the moment.",
            "Try the other mode (mode one or mode two) or another line; check that the router passes VPN traffic, and "
            "try again with the firewall or security software turned off for a moment."};
    case 628:
        return RasHelp{
            "服务器在连接完成之前把它断开了：线路繁忙，或者此帐户已在别处在线。",
            "稍等一分钟再连接，或换另一条线路；确认帐户没有在其它电脑上使用。",
            "The server closed the connection before it was complete: the line is busy, or the account is already "
            "online elsewhere.",
            "Wait a minute and connect again, or choose another line; make sure the account is not in use on another "
            "computer."};
    case 629:
        return RasHelp{
            "服务器关闭了连接：帐户可能已在别处在线、已到期，或线路繁忙。",
            "检查帐户是否到期、是否在其它电脑上在线；稍后再试或换另一条线路。",
            "The server closed the connection: the account may be online elsewhere or expired, or the line is busy.",
            "Check that the account has not expired and is not online on another computer; try again later or choose "
            "another line."};
    case 691:
        return RasHelp{
            "服务器不接受拨号的用户名或密码：密码输入有误（注意大小写），帐户已到期或已停用，或此线路不接受您的帐户。",
            "重新登录并仔细输入密码；检查帐户是否到期或需要充值；换另一条线路再试；仍不行请联系客服。",
            "The server does not accept the dial name or password: the password was typed wrong (mind the case), the "
            "account has expired or been stopped, or this line does not take your account.",
            "Log in again and type the password carefully; check whether the account has expired or needs a top-up; "
            "try another line; if it still fails, contact support."};
    case 718:
        return RasHelp{
            "服务器没有在规定时间内应答：线路负载过高，或网络丢包严重。",
            "换一条延时低的线路（可先测速）或稍后再试。",
            "The server did not answer in time: the line is overloaded, or the network is losing packets.",
            "Choose a line with a low delay (measure the speed first) or try again later."};
    case 720:
        return RasHelp{
            "本机的VPN网卡（WAN 微型端口）没有可用的网络协议设置，常见于系统网络组件损坏。",
            "重新启动电脑后再试；换用另一种模式；仍不行可在设备管理器中删除并重新扫描“WAN 微型端口”设备，或重置网络设置。",
            "The computer's VPN adapter (WAN Miniport) has no usable network protocol settings, usually because a "
            "network component of the system is damaged.",
            "Restart the computer and try again; try the other mode; if it still fails, remove the WAN Miniport "
            "devices in Device Manager and scan for them again, or reset the network settings."};
    case 734:
        return RasHelp{
            "连接协商中断：本机的加密或验证设置与服务器不一致。",
            "取消或勾选“增强加密”后再试，或换用另一种模式。",
            "The link negotiation was ended: the computer's encryption or authentication settings do not match the "
            "server's.",
            "Untick (or tick) the enhanced encryption box and try again, or try the other mode."};
    case 741:
        return RasHelp{
            "本机不支持服务器要求的数据加密方式。",
            "取消勾选“增强加密”后再试，或换用模式二。",
            "The computer does not support the data encryption the server asks for.",
            "Untick the enhanced encryption box and try again, or use mode two."};
    case 789:
        return RasHelp{
            "模式二（L2TP）的安全协商失败：L2TP的系统设置尚未生效，或UDP 500、4500端口被挡住。",
            "第一次使用模式二时请重新启动电脑，让设置生效；或换用模式一。",
            "The security negotiation of mode two (L2TP) failed: the system setting for L2TP has not taken effect yet, "
            "or UDP ports 500 and 4500 are blocked.",
            "After the first use of mode two, restart the computer so the setting takes effect; or use mode one."};
    case 800:
        return RasHelp{
            "无法到达VPN服务器：服务器暂时不通，或本地网络（公司、学校、公共Wi-Fi）不允许VPN连接。",
            "换另一条线路或另一种模式再试；确认本机可以正常上网；换一个网络环境试试。",
            "The VPN server could not be reached: the server is down for the moment, or the local network (an "
            "office, a school, public Wi-Fi) does not allow VPN connections.",
            "Try another line or the other mode; make sure the computer can reach the Internet; try from another "
            "network."};
    case 809:
        return RasHelp{
            "服务器没有回应：本机与服务器之间的路由器或防火墙挡住了模式二（L2TP/IPsec）的数据，常见于多层路由器之后。",
            "换用模式一，或换一条线路；检查路由器的VPN穿透（IPsec/L2TP）设置。",
            "The server did not respond: a router or firewall between the computer and the server blocks the traffic "
            "of mode two (L2TP/IPsec), common behind more than one router.",
            "Use mode one, or choose another line; check the router's VPN pass-through (IPsec/L2TP) settings."};
    case 812:
        return RasHelp{
            "服务器的策略不允许这次连接所用的验证方式。",
            "取消勾选“增强加密”或换用另一种模式后再试；仍不行请联系客服。",
            "A policy of the server does not allow the way this connection authenticates.",
            "Untick the enhanced encryption box or try the other mode; if it still fails, contact support."};
    case 868:
        return RasHelp{
            "无法解析服务器的名称：本机的DNS没有应答或网络不通。",
            "确认本机可以正常上网；在“高级设置”中选择“设置默认DNS设置”或换用其它DNS；换另一条线路再试。",
            "The server's name could not be resolved: the computer's DNS servers do not answer, or the network is down.",
            "Make sure the computer can reach the Internet; in the advanced settings choose the default DNS settings "
            "or other DNS servers; try another line."};
    case 930:
        return RasHelp{
            "服务的验证服务器没有及时应答。",
            "稍等片刻再连接，或换另一条线路；多次出现请联系客服。",
            "The service's authentication server did not answer in time.",
            "Wait a moment and connect again, or choose another line; if it keeps happening, contact support."};
    default: return std::nullopt;
    }
}

std::string step_time(std::uint32_t ms) {
    char buf[32];
    // Seconds and milliseconds are split from ms: 1234 gives "+1.234 s" and 5 gives "+0.005 s"; 32
    // bytes hold even the largest 32-bit value.
    std::snprintf(buf, sizeof buf, "+%u.%03u s", ms / 1000, ms % 1000);
    return buf;
}

std::string describe_step(const RecordStep& s, const Texts& t) {
    // Each kind reads its own subset of a, b, c, number, ok and the flags; the other fields of the
    // step are ignored.
    switch (s.kind) {
    case StepKind::CacheCleaning:
        return fill(t("Browser cache and cookies cleaned: {0}", "清理浏览器缓存和Cookies：{0}"), {ok_text(s.ok, t)});
    case StepKind::Line:
        // a is placed second and b first in the text; number 1 means mode one (PPTP) and any other
        // value means mode two (L2TP).
        return fill(t("Line {1} ({0}), {2}, server {3}", "线路 {1}（{0}），{2}，服务器 {3}"),
                    {s.a, s.b, s.number == 1 ? t("mode one (PPTP)", "模式一 (PPTP)") : t("mode two (L2TP)", "模式二 (L2TP)"),
                     s.c});
    case StepKind::L2tpSwitch:
        // The two texts differ completely, so ok chooses the sentence instead of filling a done or
        // failed word.
        return s.ok ? t("L2TP system setting (ProhibitIpSec) written", "已写入L2TP系统设置 (ProhibitIpSec)")
                    : t("L2TP system setting not available (RasMan parameters missing)",
                        "L2TP系统设置不可用（缺少RasMan参数）");
    case StepKind::ServiceAction:
        return fill(t("Service {0}: {1}: {2}", "服务 {0}：{1}：{2}"), {s.a, service_verb_text(s.b, t), ok_text(s.ok, t)});
    case StepKind::L2tpPrepared:
        return fill(t("L2TP preparation: {0}", "L2TP准备：{0}"), {ok_text(s.ok, t)});
    case StepKind::ServerUnresolved:
        return fill(t("The server's name {0} could not be resolved", "无法解析服务器名称 {0}"), {s.a});
    case StepKind::RouteAdded:
        // number is the interface; the journal and "more like it" suffixes are appended after fill
        // and so come after the done or failed word.
        return fill(t("Route added {0} via {1}, interface {2}: {3}", "添加路由 {0} 经 {1}，接口 {2}：{3}"),
                    {s.a, s.b, number_text(s.number), ok_text(s.ok, t)}) +
               journal_text(s, t) + more_text(s, t);
    case StepKind::RouteDeleted:
        return fill(t("Route deleted {0} via {1}, interface {2}: {3}", "删除路由 {0} 经 {1}，接口 {2}：{3}"),
                    {s.a, s.b, number_text(s.number), ok_text(s.ok, t)}) +
               journal_text(s, t) + more_text(s, t);
    case StepKind::DnsSet:
        // An empty server list in b reads as automatic. Only setting DNS reports the journal flag;
        // the restore text has no such suffix.
        return fill(t("DNS servers of adapter {0} set to {1}: {2}", "网卡 {0} 的DNS服务器设为 {1}：{2}"),
                    {s.a, servers_text(s.b, t), ok_text(s.ok, t)}) +
               journal_text(s, t);
    case StepKind::DnsRestored:
        return fill(t("DNS servers of adapter {0} put back to {1}: {2}", "网卡 {0} 的DNS服务器恢复为 {1}：{2}"),
                    {s.a, servers_text(s.b, t), ok_text(s.ok, t)});
    case StepKind::PredialSent:
        return fill(t("Pre-dial check sent to {0}", "向 {0} 发送拨号前检查"), {s.a});
    case StepKind::PredialAnswer:
        return fill(t("Pre-dial check answered (HTTP {0}): {1}", "拨号前检查应答（HTTP {0}）：{1}"),
                    {number_text(s.number), predial_text(s.a, t)});
    case StepKind::EntryWritten:
        return s.ok ? fill(t("Dial-up entry {0} written", "已写入拨号连接 {0}"), {s.a})
                    : fill(t("Dial-up entry {0} not written, code {1}", "拨号连接 {0} 未能写入，代码 {1}"),
                           {s.a, number_text(s.number)});
    case StepKind::DialStarted:
        return s.ok ? t("Dial started", "开始拨号")
                    : fill(t("The dial could not start, code {0}", "拨号未能开始，代码 {0}"), {number_text(s.number)});
    case StepKind::DialEvent:
        // The stored number is cast back to the unsigned RAS state before it is named.
        return fill(t("Dial state: {0}", "拨号状态：{0}"), {ras_state_name(static_cast<std::uint32_t>(s.number))});
    case StepKind::Connected:
        return fill(t("Connected {0} ms after the dial started", "拨号开始后 {0} 毫秒连接成功"), {number_text(s.number)});
    case StepKind::Ended: {
        std::string text = fill(t("Ended: {0}", "结束：{0}"), {ending_text(s.a, t)});
        // Each part is added only when it has a value: a zero code and an empty system text or
        // status are left out, so the text can be just "Ended: ...".
        if (s.number != 0) text += fill(t(", code {0}", "，代码 {0}"), {number_text(s.number)});
        if (!s.b.empty()) text += fill(t(", system text \"{0}\"", "，系统说明“{0}”"), {s.b});
        if (!s.c.empty()) text += fill(t(", status shown \"{0}\"", "，显示的状态“{0}”"), {s.c});
        return text;
    }
    case StepKind::ReportSent:
        return s.a == kReportStop ? t("Stop report sent", "已发送结束报告") : t("Status report sent", "已发送状态报告");
    case StepKind::ReportAnswer:
        return fill(t("Status report answered: {0}", "状态报告应答：{0}"), {report_answer_text(s.a, t)});
    case StepKind::LineChange:
        return fill(t("Line change: {0}", "换线：{0}"), {change_reason_text(s.a, t)});
    case StepKind::Redial:
        return fill(t("Redial: attempt #{0}", "断线重拨：第 {0} 次尝试"), {number_text(s.number)});
    case StepKind::HangUp: return t("Hung up, dial-up entry deleted", "已挂断并删除拨号连接");
    }
    // Reached only for a kind value the switch does not list; such a step has an empty
    // description.
    return {};
}

std::string attempt_title(const Attempt& a, const Texts& t) {
    // The start time is turned into local wall-clock time; localtime_s and localtime_r take their
    // arguments in opposite orders.
    const std::time_t when = std::chrono::system_clock::to_time_t(a.started);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &when);
#else
    localtime_r(&when, &tm);
#endif
    char clock[16];
    // Only the time of day is shown, as HH:MM:SS, so 16 bytes are enough.
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string state;
    switch (a.outcome) {
    case AttemptOutcome::Running: state = t("in progress", "进行中"); break;
    case AttemptOutcome::Connected: state = t("connected", "已连接"); break;
    case AttemptOutcome::Failed:
    case AttemptOutcome::Closed:
        // Failed and Closed attempts show how they ended, and the code follows only when it is not
        // zero, e.g. "dial error 691"; Running and Connected attempts never show a code.
        state = ending_text(a.ending, t);
        if (a.code != 0) state += " " + number_text(a.code);
        break;
    }
    const std::string line = a.line.empty() ? t("(no line)", "（无线路）") : a.line;
    // Both languages share one template; only the filled parts differ, e.g. "#3  14:05:09  redial
    // <line>  connected".
    return fill(t("#{0}  {1}  {2}  {3}  {4}", "#{0}  {1}  {2}  {3}  {4}"),
                {number_text(static_cast<std::int64_t>(a.number)), clock, origin_text(a.origin, t), line, state});
}

std::vector<std::string> attempt_lines(const Attempt& a, const Texts& t) {
    std::vector<std::string> lines;
    // Every step, head or tail, goes through emit, so each gets its time and may get its help
    // lines.
    auto emit = [&](const RecordStep& s) {
        lines.push_back(step_time(s.ms) + "  " + describe_step(s, t));
        // Beside the status text of a dial error: the cause and what to try.
        if (s.kind != StepKind::Ended || s.number <= 0) return;
        // Only Ended steps with a positive code get help, and only when ras_help knows that code.
        const auto help = ras_help(static_cast<std::uint32_t>(s.number));
        if (!help) return;
        // These lines begin with four spaces and line up under the step text, and each shows the
        // cause or hint in the current language.
        lines.push_back("    " + t("Likely cause: ", "可能的原因：") + t(help->cause_en, help->cause_zh));
        lines.push_back("    " + t("What to try: ", "可以尝试：") + t(help->try_en, help->try_zh));
    };
    for (const RecordStep& s : a.head) emit(s);
    // The count of steps kept neither in head nor in tail goes between the two groups, where they
    // were dropped; zero adds no line.
    if (a.left_out > 0)
        lines.push_back(fill(t("... {0} steps left out ...", "……省略 {0} 个步骤……"),
                             {number_text(static_cast<std::int64_t>(a.left_out))}));
    for (const RecordStep& s : a.tail) emit(s);
    return lines;
}

std::string redact(std::string text, const Redactions& r) {
    // Secrets shorter than four characters are skipped, and the others are replaced wherever they
    // occur, even inside words.
    for (const auto& s : r.secrets)
        if (s.size() >= 4) replace_whole(text, s, "***", false);
    for (const auto& a : r.own_addresses)
        if (!a.empty() && a != "0.0.0.0") replace_whole(text, a, "<own address>", true);
    return text;
}

std::string record_text(const std::vector<const Attempt*>& attempts, const Texts& t, const Redactions& r) {
    std::string out;
    for (const Attempt* a : attempts) {
        // Every attempt after the first starts with an empty line, so attempts are separated by
        // one blank line.
        if (!out.empty()) out += "\r\n";
        out += attempt_title(*a, t) + "\r\n";
        // Step lines get four more spaces here, so the help lines end up indented by eight in all.
        for (const auto& line : attempt_lines(*a, t)) out += "    " + line + "\r\n";
    }
    // Redaction runs once on the joined text, so the titles as well as the steps lose secrets and
    // own addresses.
    return redact(std::move(out), r);
}

}  // namespace qz
