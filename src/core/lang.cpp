/*
 * Holds each window's caption table and applies one to a form in a chosen language. tr picks the
 * English text, a traditional conversion of the Chinese text, or the Chinese text as written.
 * apply_captions makes that choice for each row, in order, and writes the result to the form
 * caption, to a line-list column or to a named control. Each table is a function-local static:
 * built on the first call and shared by reference after that.
 */
#include "core/lang.hpp"

namespace qz {

// Language codes: 2 gives the English text, 3 gives the Chinese text passed through the mapper's
// to_traditional, and any other value (0, 1 or an out-of-range code) gives the Chinese text
// unchanged.
std::string tr(int lang, const TextMapper& map, std::string_view en, std::string_view zh) {
    if (lang == 2) return std::string(en);
    if (lang == 3) return map.to_traditional(zh);
    return std::string(zh);
}

const std::vector<CaptionRow>& login_captions() {
    // A row with an empty target sets the window caption, not a control. Every other target must
    // match a name that the LoginForm constructor registers, or find() skips the row.
    static const std::vector<CaptionRow> rows = {
        {"sLabel1", "用户名:", "UserName:"},
        {"sLabel2", "密  码:", "Password:"},
        {"sLabel3", "语  言:", "Language:"},
        {"chkpass", "记住密码", "save pass"},
        {"sButton1", "帐户注册", "Register"},
        {"sButton2", "帐户充值", "Top Up"},
        {"sButton3", "官方网站", "Website"},
        {"sButton4", "客服QQ", "Service QQ"},
        {"btn_login", "登  录", "Login"},
        {"btn_exit", "关  闭", "Cancel"},
        {"Label3", "欢迎使用澄川动态IP客户端 v16.8", "Welcome to use QZ ADSL Network Client v16.8"},
        {"sGroupBox1", "登录", "Login"},
        {"", "澄川动态IP客户端 v16.8", "QZ ADSL Network Client v16.8"},
    };
    // The reference stays valid for the whole run, and the local static is initialised only once,
    // even when several threads call at the same time.
    return rows;
}

const std::vector<CaptionRow>& main_captions() {
    // Rows are applied from top to bottom, so when two rows name the same target the later one
    // wins. The unnamed row sets the form caption and leaves application_title as the constructor
    // set it.
    static const std::vector<CaptionRow> rows = {
        {"", "澄川动态IP客户端 v16.8", "QZ ADSL Network Client v16.8"},
        {"sLabel2", "地区:", "Area:"},
        {"sLabel3", "线路:", "Line:"},
        {"sLabel4", "模式:", "Protocol:"},
        {"sLabel5", "路由:", "Route:"},
        {"routetype", "全局加速", "global"},
        {"sCheckBox1", "增强加密", "128bit Encryption"},
        {"btn_speed", "批量测速", "Bat Speed"},
        {"cesu", "单个测速", "Speed test"},
        {"statuslabel", "未连接", "Disconnected"},
        {"protocollabel", "模式: 模式二", "Protocol: Mode two"},
        {"vt1.0", "线路名称", "Line name"},
        {"vt1.1", "延时(ms)", "Delay(ms)"},
        {"vt1.2", "在线率", "Online rate"},
        {"btn_conn", "启动连接", "Connect"},
        {"btn_disconn", "断开连接", "Disconnect"},
        {"linenamesearch", "搜索", "Search"},
        {"aclcheck", "启用自动换IP", "Enable Auto Change IP"},
        {"sLabel6", "时间间隔为：", "Interval:"},
        {"sLabel7", "秒", "seconds"},
        {"acldelcheck", "自动清理IE缓存和Cookies", "Auto clean  IE cache and Cookies"},
        {"shortcutkeycheck", "启用手工换IP热键", "Enable Hotkey"},
        {"redialcheck", "启用断线自动重拨", "Enable auto redial"},
        {"sLabel8", "重拨间隔时间：", "interval:"},
        {"sLabel9", "秒", "seconds"},
        {"stoplocalcheck", "断线状态时自动禁止本地网络(掉线断网)", "Automatically disable local networks when disconnected"},
    };
    return rows;
}

const std::vector<CaptionRow>& main_menu_captions() {
    // Menu items are found by the names the MainForm constructor registers; an entry that appears
    // in two menus has one row for each name.
    static const std::vector<CaptionRow> rows = {
        {"N2", "用户管理", "User Management"},
        {"N11", "用户注册", "Register"},
        {"N3", "用户充值", "Top Up"},
        {"N4", "修改密码", "Update Password"},
        {"H1", "使用帮助", "Help"},
        {"V1", "使用教程", "Tutorial"},
        {"A1", "常见问题", "FAQ"},
        {"N12", "用户须知", "Readme"},
        {"N13", "新闻公告", "News"},
        {"N1", "关于", "About"},
        {"O1", "刷新线路", "Refresh line"},
        {"N14", "刷新线路", "Refresh line"},
        {"N15", "高级设置", "Advanced settings"},
        {"N16", "高级设置", "Advanced settings"},
        {"N17", "单个测速", "Speed test"},
        {"N18", "启动连接", "Connect"},
        {"N19", "复制线路名称", "copy line name"},
        {"N9", "显示主界面", "Show Main Window"},
        {"N7", "退出", "Exit"},
        {"N8", "关于", "About"},
        {"mnu_details", "连接详情", "Connection details"},
        {"tray_details", "连接详情", "Connection details"},
    };
    return rows;
}

const std::vector<CaptionRow>& speedtest_captions() {
    // A table may name fewer controls than the form has: a control it leaves out keeps the text
    // its constructor gave, here ListBox1.
    static const std::vector<CaptionRow> rows = {
        {"", "速度测试", "Test Speed"},
        {"Button1", "重新测试", "Retry Test"},
    };
    return rows;
}

const std::vector<CaptionRow>& register_captions() {
    // Row order need not follow the form's; sLabel8 comes before sLabel7 here, which changes
    // nothing, since each row writes only its own control.
    static const std::vector<CaptionRow> rows = {
        {"", "帐户注册", "Register"},
        {"sLabel1", "用户名:", "UserName:"},
        {"sLabel2", "密码:", "Password:"},
        {"sLabel3", "确认密码:", "Confirm Password:"},
        {"sLabel4", "姓名:", "Full name:"},
        {"sLabel5", "电话:", "Phone:"},
        {"sLabel6", "邮箱:", "E-Mail:"},
        {"sLabel8", "QQ:", "QQ:"},
        {"sLabel7", "地址:", "Address:"},
        {"sLabel9", "联系信息至少要填写一项", "need to fill in 1"},
        {"sButton1", "注册", "Submit"},
        {"sButton2", "取消", "Cancel"},
    };
    return rows;
}

const std::vector<CaptionRow>& recharge_captions() {
    static const std::vector<CaptionRow> rows = {
        {"", "帐户充值", "Top Up by Pre-paid cards"},
        {"sLabel1", "用户名:", "UserID:"},
        {"sLabel2", "密码:", "Password:"},
        {"sLabel3", "充值卡号:", "Card ID:"},
        {"sLabel4", "充值密码:", "Card Password:"},
        {"sButton1", "充值", "Submit"},
        {"sButton2", "取消", "Cancel"},
        {"sButton3", "在线充值续费", "Buy Card"},
    };
    return rows;
}

const std::vector<CaptionRow>& password_captions() {
    static const std::vector<CaptionRow> rows = {
        {"", "修改密码", "Update Password"},
        {"sLabel1", "用户名:", "UserID:"},
        {"sLabel2", "旧密码:", "Password:"},
        {"sLabel3", "新密码:", "New Password:"},
        {"sLabel4", "确认密码:", "Confirm Password:"},
        {"sButton1", "修改", "Submit"},
        {"sButton2", "取消", "Cancel"},
    };
    return rows;
}

const std::vector<CaptionRow>& update_captions() {
    // The long English text is split across two adjacent literals, which the compiler joins into
    // one string.
    static const std::vector<CaptionRow> rows = {
        {"", "软件更新", "Update"},
        {"sLabel1", "已经有新版，请立即下载更新，否则可能无法使用",
         "There have been updated version, the old version may not be available, we strongly recommend that you "
         "download the latest version"},
        {"sButton1", "立即下载", "Download"},
        {"sButton2", "下次再说", "Cancel"},
    };
    return rows;
}

const std::vector<CaptionRow>& advanced_captions() {
    static const std::vector<CaptionRow> rows = {
        {"", "高级设置", "Advanced settings"},
        {"sButton1", "确认", "OK"},
        {"sButton2", "取消", "Cancel"},
        {"sGroupBox4", "其它", "Other"},
        {"taskmincheck", "连接成功后最小化到任务栏", "Minimized to the tray After successful"},
        {"sGroupBox5", "DNS设置", "DNS Settings"},
        {"sRadioButton2", "设置默认DNS设置", "set default DNS settings"},
        {"sRadioButton3", "设置为GoogleDNS(8.8.8.8,8.8.4.4)", "Set to GoogleDNS(8.8.8.8,8.8.4.4)"},
        {"sRadioButton4", "设置为OpenDNS(208.67.222.222,208.67.220.220)", "Set to OpenDNS(208.67.222.222,208.67.220.220)"},
        {"sRadioButton5", "设置为安全DNS(114.114.114.119,114.114.115.119)",
         "Set to security DNS(114.114.114.119,114.114.115.119)"},
        {"sRadioButton7", "设置为阿里DNS(223.5.5.5,223.6.6.6)", "Set to Ali DNS(223.5.5.5,223.6.6.6)"},
        {"sRadioButton6", "手工设置为:", "Custom setting:"},
    };
    return rows;
}

// Only text, or the form caption, is written. Hints, list items, checks and colours keep what the
// constructor set, so an English window keeps its Chinese hints and list entries.
void apply_captions(Form& form, const std::vector<CaptionRow>& table, int lang, const TextMapper& map) {
    for (const auto& row : table) {
        std::string text = tr(lang, map, row.en, row.zh);
        if (row.target.empty()) {
            form.caption = std::move(text);
            continue;
        }
        // A target of exactly five characters starting with vt1. is a column of the line list, and
        // its fifth character is the index: vt1.2 gives '2' - '0' = 2, the third column. On a form
        // that is not a MainForm the dynamic_cast fails and the row does nothing.
        if (row.target.size() == 5 && row.target.substr(0, 4) == "vt1.") {
            if (auto* main = dynamic_cast<MainForm*>(&form)) main->vt1.columns[row.target[4] - '0'].text = text;
            continue;
        }
        // A target that no registered control carries is ignored, so a table may name controls the
        // form lacks.
        if (Control* c = form.find(row.target)) c->text = std::move(text);
    }
}

}  // namespace qz
