/*
 * Builds each window model. Every constructor registers its controls by name for the Form lookup
 * and sets their starting captions, flags, lists and hints. Registration order is the order that
 * controls() returns and that find() searches. The captions set here are the simplified-Chinese
 * defaults; the caption tables in lang.cpp later overwrite the texts of the controls they name,
 * through find(). A member that is not registered is in neither lookup.
 */
#include "core/forms.hpp"

namespace qz {

// A linear search in registration order: the first matching name wins, and an unknown name gives
// nullptr, which apply_captions treats as nothing to set.
Control* Form::find(std::string_view name) const {
    for (auto& [n, c] : controls_)
        if (n == name) return c;
    return nullptr;
}

// Registers a member under its own name and gives it its built-in caption.
#define QZ_ADD(member, caption_text) \
    do { add(#member, member); member.text = caption_text; } while (0)

// Each name registered here is a string literal, made by QZ_ADD's #member or written out in an
// add() call, so the string_views that add() stores refer to static storage.
LoginForm::LoginForm() {
    QZ_ADD(wb1, "");
    QZ_ADD(sGroupBox1, "登陆");
    QZ_ADD(sLabel1, "用户名:");
    QZ_ADD(sLabel2, "密  码:");
    QZ_ADD(sLabel3, "语  言:");
    QZ_ADD(edt_user, "");
    QZ_ADD(edt_pass, "");
    QZ_ADD(chkpass, "记住密码");
    QZ_ADD(chkstatus, "断线重拨");
    chkstatus.visible = false;
    QZ_ADD(lang, "简体中文");
    // The language box starts at its first entry and takes no typing, so only these three entries
    // can be chosen.
    lang.items = {"简体中文", "English", "繁体中文"};
    lang.index = 0;
    lang.editable = false;
    QZ_ADD(sButton1, "帐户注册");
    QZ_ADD(sButton2, "帐户充值");
    QZ_ADD(sButton3, "官方网站");
    QZ_ADD(sButton4, "客服QQ");
    QZ_ADD(btn_login, "登  陆");
    QZ_ADD(btn_exit, "关  闭");
    QZ_ADD(Label3, "");
    // Label3 starts empty and red; login_captions gives it a welcome line.
    Label3.colour = kRed;
}

MainForm::MainForm() {
    // The task-bar title is kept apart from caption; the unnamed row of main_captions sets
    // caption, not this.
    application_title = "澄川动态IP客户端 v16.8";
    QZ_ADD(web1, "");
    QZ_ADD(web2, "");
    QZ_ADD(sb, "");
    sb.hint = "选择你需要连接的国家或地区";
    QZ_ADD(IPAddrTxt, "");
    IPAddrTxt.editable = false;   // a drop-down list: no free typing
    QZ_ADD(AreaTxt, "");
    AreaTxt.visible = false;
    QZ_ADD(AreaTxt2, "");
    AreaTxt2.visible = false;
    QZ_ADD(routetype, "全局加速");
    routetype.visible = false;
    routetype.items = {"全局加速"};
    routetype.index = 0;
    routetype.editable = false;
    routetype.hint = "全局加速：本地所有连接数据包括游戏/QQ/网页等全部走您连接的线路。\r\r海外加速：境内的连接数据走本地网络；境外的连接数据走您连接的线路";
    QZ_ADD(com_game, "");
    com_game.visible = false;
    com_game.enabled = false;
    QZ_ADD(rb_pptp, "模式一");
    QZ_ADD(rb_lp2p, "模式二");
    // Of the two mode radio buttons, the second starts checked.
    rb_lp2p.checked = true;
    QZ_ADD(sCheckBox1, "增强加密");
    sCheckBox1.checked = true;
    QZ_ADD(cesu, "单个测速");
    QZ_ADD(btn_speed, "批量测速");
    QZ_ADD(linenametxt, "");
    QZ_ADD(linenamesearch, "搜索");
    QZ_ADD(vt1, "");
    // The column captions are not registered as controls; apply_captions reaches them through the
    // vt1.0 to vt1.2 targets.
    vt1.columns[0].text = "线路名称";
    vt1.columns[1].text = "延时(ms)";
    vt1.columns[2].text = "在线率";
    QZ_ADD(btn_conn, "启动连接");
    QZ_ADD(btn_disconn, "断开连接");
    // Disconnect starts disabled, and btn_conn starts enabled.
    btn_disconn.enabled = false;
    QZ_ADD(sLabel2, "地区：");
    QZ_ADD(sLabel3, "线路：");
    QZ_ADD(sLabel4, "模式：");
    QZ_ADD(sLabel5, "路由：");

    QZ_ADD(sGroupBox1, "");
    QZ_ADD(aclcheck, "启用自动换IP");
    // acltime and redialtime hold their default intervals as text, in seconds. Their hints state
    // the lower limits, which nothing here enforces.
    QZ_ADD(acltime, "180");
    acltime.hint = "间隔时间不能小于30秒";
    QZ_ADD(sLabel6, "时间间隔:");
    QZ_ADD(sLabel7, "秒");
    QZ_ADD(shortcutkeycheck, "启用手工换IP热键");
    QZ_ADD(shortcutname, "F6");
    shortcutname.items = {"F6", "F7", "F8", "F9", "F10", "F11", "F12", "HOME", "END"};
    shortcutname.index = 0;
    QZ_ADD(acldelcheck, "自动清理IE缓存和Cookies");
    QZ_ADD(redialcheck, "启用断线自动重拨");
    QZ_ADD(redialtime, "30");
    redialtime.hint = "重拨间隔时间不能小于15秒";
    QZ_ADD(sLabel8, "重拨间隔时间:");
    QZ_ADD(sLabel9, "秒");
    QZ_ADD(stoplocalcheck, "断线状态时自动禁止本地网络(掉线断网)");
    stoplocalcheck.hint =
        "说明：\r"
        "1、当断开或无连接状态时，本机不能访问外网，仅能连接列表中的线路，当连接线路成功后才能访问外网\r"
        "2、当你在远程电脑或VPS上使用时，启用此功能可能会导致你无法远程连接你的电脑或VPS\r"
        "3、软件关闭后会自动恢复本地网络";

    QZ_ADD(Panel1, "");
    QZ_ADD(statuslabel, "未连接");
    QZ_ADD(protocollabel, "协议：PPTP");
    QZ_ADD(linelabel, "");
    QZ_ADD(localiplabel, "");
    QZ_ADD(datalabel, "");
    QZ_ADD(userlabel, "");

    // The first pointer is cast so that the braced list deduces Control* for every element;
    // StatusBar1 alone is a StatusBar. These holders are hidden first and then registered by
    // explicit name, since they get no caption.
    for (Control* hidden : {static_cast<Control*>(&StatusBar1), &sb001, &lbl_info, &Label1, &Label2, &LabelSpeed,
                            &LabelDataXmit, &LabelDataRecv, &connname, &clientip, &serverip, &Lab_card, &btn_zz,
                            &btn_conn2, &Button1})
        hidden->visible = false;
    add("StatusBar1", StatusBar1);
    add("sb001", sb001);
    add("lbl_info", lbl_info);
    add("Label1", Label1);
    add("Label2", Label2);
    add("LabelSpeed", LabelSpeed);
    add("LabelDataXmit", LabelDataXmit);
    add("LabelDataRecv", LabelDataRecv);
    add("connname", connname);
    add("clientip", clientip);
    add("serverip", serverip);
    add("Lab_card", Lab_card);
    add("btn_zz", btn_zz);
    add("btn_conn2", btn_conn2);
    add("Button1", Button1);

    // Some entries repeat across menus with the same caption (O1 and N14, N15 and N16, N1 and N8);
    // each is its own item under its own name.
    QZ_ADD(N2, "帐户管理");
    QZ_ADD(N11, "帐户注册");
    QZ_ADD(N3, "帐户充值");
    QZ_ADD(N4, "修改密码");
    QZ_ADD(N10, "登录查询");
    N10.visible = false;
    QZ_ADD(H1, "使用帮助");
    H1.visible = false;
    QZ_ADD(V1, "使用教程");
    QZ_ADD(A1, "常见问题");
    QZ_ADD(N12, "用户须知");
    QZ_ADD(N13, "新闻公告");
    QZ_ADD(N1, "关于");
    QZ_ADD(O1, "刷新线路");
    QZ_ADD(N14, "刷新线路");
    QZ_ADD(L2TPQ1, "L2TP强制生效");
    L2TPQ1.visible = false;
    QZ_ADD(N15, "高级设置");
    QZ_ADD(onechangeline, "一键换IP");
    onechangeline.visible = false;
    QZ_ADD(N9, "显示主界面");
    QZ_ADD(N7, "退出");
    QZ_ADD(N5, "连接");
    N5.visible = false;
    QZ_ADD(N6, "断开");
    N6.visible = false;
    QZ_ADD(N16, "高级设置");
    QZ_ADD(N8, "关于");
    QZ_ADD(N17, "单个测速");
    QZ_ADD(N18, "启用连接");
    QZ_ADD(N19, "复制线路名称");
}

// Registers the note, the attempt tree and the three buttons. tv_attempts starts with no nodes and
// no selection (-1), from its member defaults.
DetailsForm::DetailsForm() {
    caption = "连接详情";
    QZ_ADD(lbl_note, "最近20次连接尝试，仅保存在内存中，不写入磁盘");
    QZ_ADD(tv_attempts, "");
    QZ_ADD(btn_copy, "复制所选");
    QZ_ADD(btn_copyall, "全部复制");
    QZ_ADD(btn_close, "关闭");
}

// Only the list and the retry button are registered; ListBox1 starts with no lines.
SpeedTestForm::SpeedTestForm() {
    caption = "速度测试";
    QZ_ADD(ListBox1, "");
    QZ_ADD(Button1, "重新测速");
}

// Labels come first, then buttons, then entry boxes. The red sLabel9 states the rule that at least
// one contact field be filled, which this constructor does not check.
RegisterForm::RegisterForm() {
    caption = "帐户注册";
    QZ_ADD(sLabel1, "用户名:");
    QZ_ADD(sLabel2, "密码:");
    QZ_ADD(sLabel3, "确认密码:");
    QZ_ADD(sLabel4, "姓名:");
    QZ_ADD(sLabel5, "电话:");
    QZ_ADD(sLabel6, "邮箱:");
    QZ_ADD(sLabel7, "地址:");
    QZ_ADD(sLabel8, "QQ:");
    QZ_ADD(sLabel9, "联系信息至少要填写一项");
    sLabel9.colour = kRed;
    QZ_ADD(sButton1, "注册");
    QZ_ADD(sButton2, "取消");
    QZ_ADD(UserID, "");
    QZ_ADD(Upassword, "");
    QZ_ADD(Upassword2, "");
    QZ_ADD(User_True, "");
    QZ_ADD(User_Mobile, "");
    QZ_ADD(Email_Address, "");
    QZ_ADD(User_QQ, "");
    QZ_ADD(User_Address, "");
}

RechargeForm::RechargeForm() {
    caption = "帐户充值";
    QZ_ADD(sLabel1, "用户名:");
    QZ_ADD(sLabel2, "密码:");
    QZ_ADD(sLabel3, "充值卡号:");
    QZ_ADD(sLabel4, "充值密码:");
    QZ_ADD(sButton1, "充值");
    QZ_ADD(sButton2, "取消");
    QZ_ADD(sButton3, "在线充值续费");
    sButton3.visible = false;   // "Buy Card" has no action
    QZ_ADD(UserID, "");
    QZ_ADD(Upassword, "");
    QZ_ADD(mycardid, "");
    QZ_ADD(mycardpass, "");
}

// The labels suggest that Upassword holds the old password, and Upassword1 and Upassword2 the new
// one and its repeat.
PasswordForm::PasswordForm() {
    caption = "修改密码";
    QZ_ADD(sLabel1, "用户名:");
    QZ_ADD(sLabel2, "旧密码:");
    QZ_ADD(sLabel3, "新密码:");
    QZ_ADD(sLabel4, "确认密码:");
    QZ_ADD(sButton1, "修改");
    QZ_ADD(sButton2, "取消");
    QZ_ADD(UserID, "");
    QZ_ADD(Upassword, "");
    QZ_ADD(Upassword1, "");
    QZ_ADD(Upassword2, "");
}

UpdateForm::UpdateForm() {
    caption = "软件更新";
    QZ_ADD(sLabel1, "已经有新版，请立即下载更新，否则可能无法使用");
    sLabel1.colour = kRed;
    QZ_ADD(sButton1, "立即下载");
    QZ_ADD(sButton2, "下次再说");
}

// sRadioButton7 is registered before sRadioButton6, so controls() lists them in that order. No
// radio button starts checked.
AdvancedForm::AdvancedForm() {
    caption = "高级设置";
    QZ_ADD(sButton1, "确认");
    QZ_ADD(sButton2, "取消");
    QZ_ADD(sGroupBox4, "其它");
    QZ_ADD(taskmincheck, "连接成功后最小化到任务栏");
    QZ_ADD(sGroupBox5, "DNS设置");
    QZ_ADD(sRadioButton2, "设置默认DNS设置");
    QZ_ADD(sRadioButton3, "设置为GoogleDNS(8.8.8.8,8.8.4.4)");
    QZ_ADD(sRadioButton4, "设置为OpenDNS(208.67.222.222,208.67.220.220)");
    QZ_ADD(sRadioButton5, "设置为安全DNS(114.114.114.119,114.114.115.119)");
    QZ_ADD(sRadioButton7, "设置为阿里DNS(223.5.5.5,223.6.6.6)");
    QZ_ADD(sRadioButton6, "手工设置为:");
    sRadioButton5.hint = "此DNS拦截钓鱼、病毒、木马等网站  增强网银、证券、购物、游戏、隐私信息安全";
    // The manual entry starts with a preset pair of servers, separated by a comma as its hint
    // asks.
    QZ_ADD(dnsiptxt, "202.96.128.86,202.96.134.33");
    dnsiptxt.hint = "输入你想设置的DNS服务器IP地址，2个地址之间用逗号分开";
}

#undef QZ_ADD

}  // namespace qz
