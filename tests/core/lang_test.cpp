/*
 * Tests language switching for the login window and the windows it drives. The combo box index
 * maps to a LangCode one higher (index 0 to code 1, 1 to 2, 2 to 3), while code 0 means no switch
 * has happened yet and built-in captions remain. langChange rewrites captions on the login form
 * and on the shared main form in w.main. tr picks one text per code, and apply_captions fills a
 * form from a table of rows for a given code. A saved choice under the savelang value is applied
 * when the login form is created.
 */
#include <gtest/gtest.h>

#include "windows/details_window.hpp"
#include "windows/login_window.hpp"
#include "core/settings.hpp"
#include "support/support.hpp"

namespace qz {
namespace {

struct LangTest : ::testing::Test {
    test::SimWorld w;
    // Sets the index before firing the change handler, the same order a user's pick produces;
    // langChange reads the index from the form rather than taking it as an argument.
    void select(LoginWindow& login, int index) {
        login.form.lang.index = index;
        login.langChange();
    }
};

TEST_F(LangTest, SelectionRule) {
    test::TableMapper map;
    struct Case { int lang; const char* expected; } cases[] = {
        {0, "连接"}, {1, "连接"}, {2, "Connect"}, {3, "連接"}, {4, "连接"}, {-1, "连接"},
    };
    // Only code 2 gives the English text and code 3 gives the traditional form through the map.
    // Codes 0, 1, 4 and -1 all fall back to the Chinese text passed in.
    for (auto& c : cases) EXPECT_EQ(tr(c.lang, map, "Connect", "连接"), c.expected) << c.lang;
}

TEST_F(LangTest, BuiltInCaptionsBeforeTheFirstChange) {
    LoginWindow login(w.app);
    login.FormCreate();
    // Before any change LangCode stays 0, and the built-in captions differ in wording and
    // punctuation from what the code-1 table sets later.
    EXPECT_EQ(w.state.LangCode, 0);
    EXPECT_EQ(login.form.btn_login.text, "登  陆");
    EXPECT_EQ(login.form.sGroupBox1.text, "登陆");
    EXPECT_EQ(login.form.Label3.text, "");
    EXPECT_EQ(login.form.caption, "澄川动态IP客户端 v16.8");
    EXPECT_EQ(login.form.lang.index, 0);
    EXPECT_EQ(w.main.sLabel2.text, "地区：");
    EXPECT_EQ(w.main.protocollabel.text, "协议：PPTP");
    EXPECT_EQ(w.main.N2.text, "帐户管理");
    EXPECT_EQ(w.main.N18.text, "启用连接");
    // The speed-test window's button is built with its own caption; the
    // caption table replaces it when the window is shown.
    EXPECT_EQ(SpeedTestForm().Button1.text, "重新测速");
}

// Tool tips are not translated: the area bar's, like the others, stays as
// built in every language.
TEST_F(LangTest, HintsStayInEveryLanguage) {
    LoginWindow login(w.app);
    // Each of the three selections is applied in turn, and none of them touches the hints.
    for (int index : {0, 1, 2}) {
        select(login, index);
        EXPECT_EQ(w.main.sb.hint, "选择你需要连接的国家或地区") << index;
        EXPECT_EQ(w.main.acltime.hint, "间隔时间不能小于30秒") << index;
    }
}

TEST_F(LangTest, EnglishSwitchesTitleLoginAndMainWindow) {
    LoginWindow login(w.app);
    select(login, 1);
    // Index 1 gives code 2, and the title changes on the application, the login form and the main
    // form together.
    EXPECT_EQ(w.state.LangCode, 2);
    EXPECT_EQ(w.main.application_title, "QZ ADSL Network Client v16.8");
    EXPECT_EQ(login.form.caption, "QZ ADSL Network Client v16.8");
    EXPECT_EQ(login.form.btn_login.text, "Login");
    EXPECT_EQ(login.form.btn_exit.text, "Cancel");
    EXPECT_EQ(login.form.Label3.text, "Welcome to use QZ ADSL Network Client v16.8");
    EXPECT_EQ(login.form.sLabel2.text, "Password:");
    EXPECT_EQ(w.main.caption, "QZ ADSL Network Client v16.8");
    EXPECT_EQ(w.main.acldelcheck.text, "Auto clean  IE cache and Cookies");
    EXPECT_EQ(w.main.vt1.columns[1].text, "Delay(ms)");
    EXPECT_EQ(w.main.protocollabel.text, "Protocol: Mode two");
    EXPECT_EQ(w.main.N19.text, "copy line name");
    EXPECT_EQ(w.main.N7.text, "Exit");
    // Items the tables leave out keep their built-in Chinese captions.
    EXPECT_EQ(w.main.L2TPQ1.text, "L2TP强制生效");
    EXPECT_EQ(w.main.onechangeline.text, "一键换IP");
    // The box's items are never translated.
    EXPECT_EQ(login.form.lang.items[2], "繁体中文");
}

TEST_F(LangTest, SimplifiedUsesTheTableWordingNotTheBuiltIn) {
    LoginWindow login(w.app);
    select(login, 1);
    select(login, 0);
    // Returning to index 0 gives code 1, whose table wording replaces the built-in captions, so
    // switching away and back does not restore the texts seen under code 0.
    EXPECT_EQ(w.state.LangCode, 1);
    EXPECT_EQ(login.form.btn_login.text, "登  录");
    EXPECT_EQ(w.main.sLabel2.text, "地区:");
    EXPECT_EQ(w.main.N2.text, "用户管理");
    EXPECT_EQ(w.main.N18.text, "启动连接");
}

TEST_F(LangTest, TraditionalShowsTheTitleAloneInTheStatusLine) {
    LoginWindow login(w.app);
    select(login, 2);
    EXPECT_EQ(w.state.LangCode, 3);
    // Under code 3 the login status label holds the title alone, unlike code 2, which prefixes a
    // welcome.
    EXPECT_EQ(login.form.Label3.text, "澄川動態IP客戶端 v16.8");
    EXPECT_EQ(login.form.caption, "澄川動態IP客戶端 v16.8");
    EXPECT_EQ(w.main.btn_conn.text, "啟動連接");
    EXPECT_EQ(w.main.statuslabel.text, "未連接");
}

TEST_F(LangTest, NoSelectionDoesNothing) {
    LoginWindow login(w.app);
    // Index -1 leaves LangCode at 0 and every caption as built.
    select(login, -1);
    EXPECT_EQ(w.state.LangCode, 0);
    EXPECT_EQ(login.form.btn_login.text, "登  陆");
}

TEST_F(LangTest, DoubleClickTogglesSimplifiedAndEnglish) {
    LoginWindow login(w.app);
    select(login, 1);
    // A double-click flips index 1 to 0 and 0 to 1, applying the language each time; from index 2
    // it lands on code 1.
    login.langDblClick();
    EXPECT_EQ(login.form.lang.index, 0);
    EXPECT_EQ(w.state.LangCode, 1);
    login.langDblClick();
    EXPECT_EQ(login.form.lang.index, 1);
    EXPECT_EQ(w.state.LangCode, 2);
    select(login, 2);
    login.langDblClick();
    EXPECT_EQ(w.state.LangCode, 1);
}

TEST_F(LangTest, SavedLanguageIsAppliedOnCreation) {
    // The stored value is the index as text: "1" and "2" pick those indexes and "0" picks index 0
    // with code 1. An empty, non-numeric or out-of-range value leaves index 0 with code 0 and the
    // built-in button text.
    struct Case { const char* stored; int index; int lang; const char* button; } cases[] = {
        {"1", 1, 2, "Login"},
        {"2", 2, 3, "登  錄"},
        {"0", 0, 1, "登  录"},
        {"", 0, 0, "登  陆"},
        {"x", 0, 0, "登  陆"},
        {"7", 0, 0, "登  陆"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Each case builds a fresh world and creates the key before writing, so no case sees
        // another's saved value.
        test::SimWorld world;
        world.registry.create_key(Hive::CurrentUser, kUserKey);
        world.registry.write_string(Hive::CurrentUser, kUserKey, "savelang", c.stored);
        LoginWindow login(world.app);
        login.FormCreate();
        EXPECT_EQ(login.form.lang.index, c.index);
        EXPECT_EQ(world.state.LangCode, c.lang);
    }
}

TEST_F(LangTest, DialogTablesPerLanguage) {
    RechargeForm recharge;
    // Code 2 applies the English column of the recharge table.
    apply_captions(recharge, recharge_captions(), 2, w.textmap);
    EXPECT_EQ(recharge.caption, "Top Up by Pre-paid cards");
    EXPECT_EQ(recharge.sButton3.text, "Buy Card");
    AdvancedForm advanced;
    apply_captions(advanced, advanced_captions(), 2, w.textmap);
    EXPECT_EQ(advanced.sRadioButton7.text, "Set to Ali DNS(223.5.5.5,223.6.6.6)");
    // A form can be filled again with another code, and code 1 overwrites the English caption set
    // just before.
    apply_captions(advanced, advanced_captions(), 1, w.textmap);
    EXPECT_EQ(advanced.caption, "高级设置");
    // Every row of every table names a control its window has.
    struct Table { Form* form; const std::vector<CaptionRow>* rows; };
    SpeedTestForm speed;
    RegisterForm reg;
    PasswordForm pass;
    UpdateForm update;
    LoginForm loginform;
    DetailsForm details;
    const Table tables[] = {{&speed, &speedtest_captions()}, {&reg, &register_captions()},
                            {&recharge, &recharge_captions()}, {&pass, &password_captions()},
                            {&update, &update_captions()}, {&advanced, &advanced_captions()},
                            {&loginform, &login_captions()}, {&w.main, &main_captions()},
                            {&w.main, &main_menu_captions()}, {&details, &details_captions()}};
    for (auto& t : tables)
        for (auto& row : *t.rows)
            if (!row.target.empty() && row.target.substr(0, 4) != "vt1.") {
                EXPECT_NE(t.form->find(row.target), nullptr) << row.target;
            }
}

}  // namespace
}  // namespace qz
