#pragma once
// Stable control and command identifiers of the windows, shared by the views
// and the end-to-end driver (which addresses controls by these names).
// Plain C++ only: the driver includes this header too.

// name, id
#define QZ_LOGIN_CONTROL_IDS(X) \
    X(wb1, 1001)                \
    X(sGroupBox1, 1002)         \
    X(sLabel1, 1003)            \
    X(edt_user, 1004)           \
    X(sLabel2, 1005)            \
    X(edt_pass, 1006)           \
    X(chkpass, 1007)            \
    X(chkstatus, 1008)          \
    X(sLabel3, 1009)            \
    X(lang, 1010)               \
    X(sButton1, 1011)           \
    X(sButton2, 1012)           \
    X(sButton3, 1013)           \
    X(sButton4, 1014)           \
    X(btn_login, 1015)          \
    X(btn_exit, 1016)           \
    X(Label3, 1017)

#define QZ_MAIN_CONTROL_IDS(X) \
    X(web1, 2001)              \
    X(sb, 2002)                \
    X(linegroup, 2003)         \
    X(sLabel3, 2004)           \
    X(IPAddrTxt, 2005)         \
    X(sLabel4, 2006)           \
    X(rb_pptp, 2007)           \
    X(rb_lp2p, 2008)           \
    X(sCheckBox1, 2009)        \
    X(cesu, 2010)              \
    X(btn_speed, 2011)         \
    X(linenametxt, 2012)       \
    X(linenamesearch, 2013)    \
    X(vt1, 2014)               \
    X(btn_conn, 2015)          \
    X(btn_disconn, 2016)       \
    X(web2, 2017)              \
    X(sGroupBox1, 2018)        \
    X(aclcheck, 2019)          \
    X(sLabel6, 2020)           \
    X(acltime, 2021)           \
    X(sLabel7, 2022)           \
    X(shortcutkeycheck, 2023)  \
    X(shortcutname, 2024)      \
    X(acldelcheck, 2025)       \
    X(redialcheck, 2026)       \
    X(sLabel8, 2027)           \
    X(redialtime, 2028)        \
    X(sLabel9, 2029)           \
    X(stoplocalcheck, 2030)    \
    X(Panel1, 2031)            \
    X(statuslabel, 2032)       \
    X(protocollabel, 2033)     \
    X(linelabel, 2034)         \
    X(localiplabel, 2035)      \
    X(datalabel, 2036)         \
    X(userlabel, 2037)         \
    X(sLabel2, 2038)           \
    X(sLabel5, 2039)

// The update prompt TForm6.
#define QZ_UPDATE_CONTROL_IDS(X) \
    X(sLabel1, 4001)            \
    X(sButton1, 4002)           \
    X(sButton2, 4003)

// The advanced settings window TForm7.
#define QZ_ADVANCED_CONTROL_IDS(X) \
    X(sGroupBox5, 6001)           \
    X(sRadioButton2, 6002)        \
    X(sRadioButton3, 6003)        \
    X(sRadioButton7, 6004)        \
    X(sRadioButton4, 6005)        \
    X(sRadioButton5, 6006)        \
    X(sRadioButton6, 6007)        \
    X(dnsiptxt, 6008)             \
    X(sGroupBox4, 6009)           \
    X(taskmincheck, 6010)         \
    X(sButton1, 6011)             \
    X(sButton2, 6012)

// The registration window TForm2 (labels, entry boxes, buttons).
#define QZ_REGISTER_CONTROL_IDS(X) \
    X(sLabel1, 7001)              \
    X(UserID, 7002)               \
    X(sLabel2, 7003)              \
    X(Upassword, 7004)            \
    X(sLabel3, 7005)              \
    X(Upassword2, 7006)           \
    X(sLabel4, 7007)              \
    X(User_True, 7008)            \
    X(sLabel5, 7009)              \
    X(User_Mobile, 7010)          \
    X(sLabel6, 7011)              \
    X(Email_Address, 7012)        \
    X(sLabel8, 7013)              \
    X(User_QQ, 7014)              \
    X(sLabel7, 7015)              \
    X(User_Address, 7016)         \
    X(sLabel9, 7017)              \
    X(sButton1, 7018)             \
    X(sButton2, 7019)

// The recharge window TForm3.
#define QZ_RECHARGE_CONTROL_IDS(X) \
    X(sLabel1, 7101)              \
    X(UserID, 7102)               \
    X(sLabel2, 7103)              \
    X(Upassword, 7104)            \
    X(sLabel3, 7105)              \
    X(mycardid, 7106)             \
    X(sLabel4, 7107)              \
    X(mycardpass, 7108)           \
    X(sButton1, 7109)             \
    X(sButton2, 7110)             \
    X(sButton3, 7111)

// The password window TForm4.
#define QZ_PASSWORD_CONTROL_IDS(X) \
    X(sLabel1, 7201)              \
    X(UserID, 7202)               \
    X(sLabel2, 7203)              \
    X(Upassword, 7204)            \
    X(sLabel3, 7205)              \
    X(Upassword1, 7206)           \
    X(sLabel4, 7207)              \
    X(Upassword2, 7208)           \
    X(sButton1, 7209)             \
    X(sButton2, 7210)

// Menu commands of the main window (main menu mm1 and tray menu taskmenu1).
#define QZ_MAIN_MENU_IDS(X) \
    X(N2, 3001)             \
    X(N11, 3002)            \
    X(N3, 3003)             \
    X(N4, 3004)             \
    X(N10, 3005)            \
    X(H1, 3006)             \
    X(V1, 3007)             \
    X(A1, 3008)             \
    X(N12, 3009)            \
    X(N13, 3010)            \
    X(N1, 3011)             \
    X(O1, 3012)             \
    X(N14, 3013)            \
    X(L2TPQ1, 3014)         \
    X(N15, 3015)            \
    X(onechangeline, 3016)  \
    X(mnu_details, 3017)    \
    X(N9, 3101)             \
    X(N7, 3102)             \
    X(N5, 3103)             \
    X(N6, 3104)             \
    X(N16, 3105)            \
    X(N8, 3106)             \
    X(tray_details, 3107)

// The connection details window.
#define QZ_DETAILS_CONTROL_IDS(X) \
    X(lbl_note, 8101)            \
    X(tv_attempts, 8102)         \
    X(btn_copy, 8103)            \
    X(btn_copyall, 8104)         \
    X(btn_close, 8105)

// The speed-test window TForm1.
#define QZ_SPEED_CONTROL_IDS(X) \
    X(ListBox1, 8001)          \
    X(Button1, 8002)

namespace qz::ui::ids {

#define QZ_ID_ENUM(name, value) name = value,
namespace speed {
enum : int { QZ_SPEED_CONTROL_IDS(QZ_ID_ENUM) };
}
namespace login {
enum : int { QZ_LOGIN_CONTROL_IDS(QZ_ID_ENUM) };
}
namespace details {
enum : int { QZ_DETAILS_CONTROL_IDS(QZ_ID_ENUM) };
}
namespace main {
enum : int { QZ_MAIN_CONTROL_IDS(QZ_ID_ENUM) };
}
namespace menu {
enum : int { QZ_MAIN_MENU_IDS(QZ_ID_ENUM) };
}
namespace update {
enum : int { QZ_UPDATE_CONTROL_IDS(QZ_ID_ENUM) };
}
namespace advanced {
enum : int { QZ_ADVANCED_CONTROL_IDS(QZ_ID_ENUM) };
}
namespace reg {
enum : int { QZ_REGISTER_CONTROL_IDS(QZ_ID_ENUM) };
}
namespace recharge {
enum : int { QZ_RECHARGE_CONTROL_IDS(QZ_ID_ENUM) };
}
namespace password {
enum : int { QZ_PASSWORD_CONTROL_IDS(QZ_ID_ENUM) };
}
#undef QZ_ID_ENUM

// The title items of the area bar: first + index.
constexpr int kAreaBarFirst = 5000;
constexpr int kAreaBarLast = 5999;

// Window classes.
constexpr const wchar_t* kLoginClass = L"QzLoginWindow";
constexpr const wchar_t* kMainClass = L"QzMainWindow";
constexpr const wchar_t* kUpdateClass = L"QzUpdateWindow";
constexpr const wchar_t* kAdvancedClass = L"QzAdvancedWindow";
constexpr const wchar_t* kRegisterClass = L"QzRegisterWindow";
constexpr const wchar_t* kRechargeClass = L"QzRechargeWindow";
constexpr const wchar_t* kPasswordClass = L"QzPasswordWindow";

// A window property on each title item of the area bar: how the title is
// drawn (kAreaTitleBold, kAreaTitleColoured), for readers outside the program.
constexpr const wchar_t* kAreaTitleStyleProp = L"QzAreaTitleStyle";
constexpr int kAreaTitleBold = 1;
constexpr int kAreaTitleColoured = 2;

// A window property on a window with drawn captions (labels and group boxes
// with no window of their own): 1 + how many visible ones do not fit their
// box, for readers outside the program (the layout check).
constexpr const wchar_t* kDrawnCutProp = L"QzDrawnCut";

// How the client's controls set their texts, for the binder that gives each
// text its room and for readers outside the program (the layout check):
// a push button's text keeps kButtonTextInset pixels from each side of its
// face; a check box's or option's text starts kCheckMark96 pixels (96-DPI,
// scaled) after the control's left edge; a group box's caption and the frame
// line beside it take kGroupCaption96 pixels (scaled) more than the text.
constexpr int kButtonTextInset = 4;
constexpr int kCheckMark96 = 18;
constexpr int kGroupCaption96 = 16;

// A window property on each control the binder gives a font: the font,
// packed by pack_font (another process cannot read a font handle).
constexpr const wchar_t* kFontProp = L"QzFont";
// The font's character height in pixels (as a LOGFONT's negative lfHeight),
// its weight (in hundreds), quality, pitch and family, a global atom naming
// its face, and its character set: what the font mapper chooses by.
struct PackedFont {
    unsigned height, weight, quality, pitch_family;
    unsigned short face_atom;
    unsigned charset;
};
constexpr unsigned long long pack_font(const PackedFont& f) {
    return (static_cast<unsigned long long>(f.charset & 0xFFu) << 48) |
           (static_cast<unsigned long long>(f.face_atom) << 32) | ((f.pitch_family & 0xFFu) << 24) |
           ((f.quality & 0xFu) << 20) | (((f.weight / 100) & 0xFu) << 16) | (f.height & 0xFFFFu);
}
constexpr PackedFont unpack_font(unsigned long long packed) {
    return {static_cast<unsigned>(packed & 0xFFFFu), static_cast<unsigned>((packed >> 16) & 0xFu) * 100,
            static_cast<unsigned>((packed >> 20) & 0xFu), static_cast<unsigned>((packed >> 24) & 0xFFu),
            static_cast<unsigned short>((packed >> 32) & 0xFFFFu), static_cast<unsigned>((packed >> 48) & 0xFFu)};
}
static_assert(unpack_font(pack_font({19, 700, 5, 0x22, 0xC123, 134})).charset == 134);
static_assert(unpack_font(pack_font({19, 700, 5, 0x22, 0xC123, 134})).weight == 700);

// A window property on a window with drawn captions, one per visible drawn
// caption: its name is kDrawnFitPrefix followed by the control's id in
// decimal, its value what the caption needs and has (pack_fit), as the
// window measured it in its own font.
constexpr const wchar_t* kDrawnFitPrefix = L"QzDrawnFit";
constexpr unsigned long long pack_fit(unsigned need_w, unsigned need_h, unsigned has_w, unsigned has_h) {
    return (static_cast<unsigned long long>(has_h & 0xFFFFu) << 48) |
           (static_cast<unsigned long long>(has_w & 0xFFFFu) << 32) | ((need_h & 0xFFFFu) << 16) | (need_w & 0xFFFFu);
}

// The speed-test window's class (a tool window owned by the main window).
constexpr const wchar_t* kSpeedClass = L"QzSpeedTestWindow";
// The connection details window's class (not modal, owned by the main window).
constexpr const wchar_t* kDetailsClass = L"QzDetailsWindow";

}  // namespace qz::ui::ids
