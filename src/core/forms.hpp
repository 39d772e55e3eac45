#pragma once
// What a user sees, as data. One struct per window, members named like the
// window's controls. Controllers change these structs; tests assert on them;
// the Win32 layer creates real controls from them, mirrors them after every
// handler, and copies the user's typing and ticking back before a handler runs.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ps.hpp"

namespace qz {

// 0xRRGGBB
using Rgb = std::uint32_t;
constexpr Rgb kRed = 0xFF0000;
constexpr Rgb kGreen = 0x008000;

struct Control {
    std::string text;
    bool enabled = true;
    bool visible = true;
    std::optional<Rgb> colour;   // font colour; nothing = the skin's own
    bool bold = false;
    std::string hint;            // tool tip
    bool focused = false;        // set by a controller that moves the focus
};
// The kinds of control a form member can be; the Win32 layer makes each kind
// its own control (a member of plain `Control` is a holder of a text or a
// state that no window shows).
struct Label : Control {
    // The longest text it may show while it shows this one (the traffic
    // counters at their top): a window that sizes the label by its text
    // keeps room for it. Empty: the text itself.
    std::string longest;
};
struct Button : Control {};       // a push button
struct GroupBox : Control {};     // a frame with a caption around other controls
struct Panel : Control {};        // a plain frame (the status strip)
struct Edit : Control {};         // a one-line entry box (a password box shows '*' for each character)
struct CheckBox : Control { bool checked = false; };
struct RadioButton : CheckBox {};
struct ComboBox : Control {      // text: the edit part (drop-down boxes accept typing)
    std::vector<std::string> items;
    int index = -1;
    bool editable = true;
};
struct MenuItem : Control {};
struct WebPane : Control { std::string url; };

// One title item of the area bar `sb`.
struct AreaBarItem {
    std::string title;
    bool bold = false;
    std::optional<Rgb> colour;
};
struct AreaBar : Control {
    std::vector<AreaBarItem> items;
};

// The line list `vt1`: column captions, the rows in display order (one `ps`
// record each), the header's sort state and the focused row. Its behaviour
// (comparison, painting choices, clicks, search) is catalogue/line_list.hpp.
struct LineListView : Control {
    Control columns[3];
    std::vector<std::shared_ptr<ps>> rows;
    int sort_column = 1;          // the header's sort column: delay
    bool sort_ascending = true;   // the header's sort direction
    std::shared_ptr<ps> focused;  // the focused row, or none
    std::uint64_t revision = 0;   // bumped by every change the view must redraw
};

// A list box: its lines in order.
struct ListBox : Control {
    std::vector<std::string> items;
};

// A tree of one level: each node a line with the lines under it, shown
// expanded or not; `selected` is the node chosen (its index), or -1.
struct TreeNode {
    std::uint64_t key = 0;   // what the node stands for (the controller's)
    std::string text;
    std::vector<std::string> children;
    bool expanded = false;
};
struct TreeList : Control {
    std::vector<TreeNode> nodes;
    int selected = -1;
    std::uint64_t revision = 0;   // bumped by every change the view must redraw
};

struct StatusBar : Control {
    std::vector<std::string> panels;
};

// Base of every window model: the caption and a lookup of controls by name.
class Form {
public:
    Form() = default;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;
    virtual ~Form() = default;

    std::string caption;
    bool visible = false;
    int left = 0, top = 0;    // screen position of the window's top-left corner
    bool closed = false;      // a controller asked the window to close

    Control* find(std::string_view name) const;
    const std::vector<std::pair<std::string_view, Control*>>& controls() const { return controls_; }

protected:
    void add(std::string_view name, Control& c) { controls_.emplace_back(name, &c); }

private:
    std::vector<std::pair<std::string_view, Control*>> controls_;
};

// The login window `frmlogin`.
struct LoginForm : Form {
    LoginForm();
    WebPane wb1;
    GroupBox sGroupBox1;
    Label sLabel1, sLabel2, sLabel3;
    Edit edt_user, edt_pass;
    CheckBox chkpass, chkstatus;
    ComboBox lang;
    Button sButton1, sButton2, sButton3, sButton4, btn_login, btn_exit;
    Label Label3;
};

// The main window `frmmain`.
struct MainForm : Form {
    MainForm();
    // The application's title (task bar, message box captions).
    std::string application_title;
    WebPane web1, web2;
    AreaBar sb;
    ComboBox IPAddrTxt, AreaTxt, AreaTxt2, routetype, com_game, shortcutname;
    RadioButton rb_pptp, rb_lp2p;
    CheckBox sCheckBox1;
    Button cesu, btn_speed;
    Edit linenametxt;
    Button linenamesearch;
    LineListView vt1;
    Button btn_conn, btn_disconn;
    Label sLabel2, sLabel3, sLabel4, sLabel5;
    // settings group
    GroupBox sGroupBox1;
    CheckBox aclcheck, shortcutkeycheck, acldelcheck, redialcheck, stoplocalcheck;
    Edit acltime, redialtime;
    Label sLabel6, sLabel7, sLabel8, sLabel9;
    // status strip
    Panel Panel1;
    Label statuslabel, protocollabel, linelabel, localiplabel, datalabel, userlabel;
    // holders of lists and texts, never shown
    StatusBar StatusBar1;
    Control sb001, lbl_info, Label1, Label2, LabelSpeed, LabelDataXmit, LabelDataRecv, connname, clientip,
        serverip, Lab_card, btn_zz, btn_conn2, Button1;
    // main menu mm1
    MenuItem N2, N11, N3, N4, N10, H1, V1, A1, N12, N13, N1, O1, N14, L2TPQ1, N15, onechangeline;
    // the help menu's and the tray menu's entry to the connection details
    MenuItem mnu_details, tray_details;
    // tray menu taskmenu1
    MenuItem N9, N7, N5, N6, N16, N8;
    // line menu linemenu
    MenuItem N17, N18, N19;
};

// Dialog windows: their caption-table controls (each window's own issue adds
// the rest).
struct SpeedTestForm : Form {     // TForm1
    SpeedTestForm();
    ListBox ListBox1;
    Button Button1;
};
// The connection details window: the record of the last attempts.
struct DetailsForm : Form {
    DetailsForm();
    Label lbl_note;
    TreeList tv_attempts;
    Button btn_copy, btn_copyall, btn_close;
};
struct RegisterForm : Form {      // TForm2
    RegisterForm();
    Label sLabel1, sLabel2, sLabel3, sLabel4, sLabel5, sLabel6, sLabel7, sLabel8, sLabel9;
    Button sButton1, sButton2;
    Edit UserID;
    Edit Upassword, Upassword2;
    Edit User_True, User_Mobile, Email_Address, User_QQ, User_Address;
};
struct RechargeForm : Form {      // TForm3
    RechargeForm();
    Label sLabel1, sLabel2, sLabel3, sLabel4;
    Button sButton1, sButton2, sButton3;
    Edit UserID;
    Edit Upassword;
    Edit mycardid, mycardpass;
};
struct PasswordForm : Form {      // TForm4
    PasswordForm();
    Label sLabel1, sLabel2, sLabel3, sLabel4;
    Button sButton1, sButton2;
    Edit UserID;
    Edit Upassword, Upassword1, Upassword2;
};
struct UpdateForm : Form {        // TForm6
    UpdateForm();
    Label sLabel1;
    Button sButton1, sButton2;
};
struct AdvancedForm : Form {      // TForm7
    AdvancedForm();
    Button sButton1, sButton2;
    GroupBox sGroupBox4, sGroupBox5;
    CheckBox taskmincheck;
    RadioButton sRadioButton2, sRadioButton3, sRadioButton4, sRadioButton5, sRadioButton6, sRadioButton7;
    Edit dnsiptxt;   // the manual server list of option 6
};

}  // namespace qz
