#include <gtest/gtest.h>

#include "core/settings.hpp"
#include "support/support.hpp"

namespace qz {
namespace {

struct SettingsTest : ::testing::Test {
    test::SimWorld w;
    Settings settings{w.app};
    MainForm& f = w.main;
    std::optional<RegValue> stored(const char* name) { return w.registry.read(Hive::CurrentUser, kUserKey, name); }
};

struct ValidationCase {
    const char* label;
    bool acl, redial;
    const char* acltime;
    const char* redialtime;
    const char* hotkey;
    const char* expected_zh;   // nullptr: passes
    BoxKind kind;
};

TEST_F(SettingsTest, ValidationRulesInOrderWithTheirMessages) {
    const ValidationCase cases[] = {
        {"defaults pass", false, false, "180", "30", "F6", nullptr, BoxKind::Warning},
        {"both features on", true, true, "180", "30", "F6", "自动换IP和自动重拨不能同时启用", BoxKind::Warning},
        {"both on beats an empty interval", true, true, "", "", "", "自动换IP和自动重拨不能同时启用", BoxKind::Warning},
        {"empty interval, features off", false, false, "", "30", "F6", "间隔时间不能为空", BoxKind::Warning},
        {"interval 29", false, false, "29", "30", "F6", "间隔时间不能小于30秒", BoxKind::Warning},
        {"interval 30", false, false, "30", "30", "F6", nullptr, BoxKind::Warning},
        {"empty redial", false, false, "30", "", "F6", "自动重拨间隔时间不能为空", BoxKind::Warning},
        {"redial 14", false, false, "30", "14", "F6", "自动重拨间隔时间不能小于15秒", BoxKind::Warning},
        {"redial 15", false, false, "30", "15", "F6", nullptr, BoxKind::Warning},
        {"empty hot key", false, false, "30", "15", "", "热键不能为空", BoxKind::Warning},
        {"hot key outside the list passes", false, false, "30", "15", "Q", nullptr, BoxKind::Warning},
        {"interval not a number", false, false, "3o", "15", "F6", "“3o”不是有效的整数", BoxKind::Error},
        {"redial not a number", false, false, "30", "1 5", "F6", "“1 5”不是有效的整数", BoxKind::Error},
        {"interval past 32 bits", false, false, "99999999999", "15", "F6", "“99999999999”不是有效的整数", BoxKind::Error},
        {"negative interval", false, false, "-40", "15", "F6", "间隔时间不能小于30秒", BoxKind::Warning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        w.dialogs.boxes.clear();
        f.aclcheck.checked = c.acl;
        f.redialcheck.checked = c.redial;
        f.acltime.text = c.acltime;
        f.redialtime.text = c.redialtime;
        f.shortcutname.text = c.hotkey;
        bool ok = settings.validatesettings();
        if (!c.expected_zh) {
            EXPECT_TRUE(ok);
            EXPECT_TRUE(w.dialogs.boxes.empty());
            continue;
        }
        EXPECT_FALSE(ok);
        ASSERT_EQ(w.dialogs.boxes.size(), 1u);
        EXPECT_EQ(w.dialogs.boxes[0].text, c.expected_zh);
        EXPECT_EQ(w.dialogs.boxes[0].caption, "澄川动态IP客户端 v16.8");
        EXPECT_EQ(w.dialogs.boxes[0].kind, c.kind);
    }
}

TEST_F(SettingsTest, WarningsFollowTheLanguage) {
    f.acltime.text = "29";
    w.state.LangCode = 2;
    EXPECT_FALSE(settings.validatesettings());
    EXPECT_EQ(w.dialogs.boxes.back().text, "Interval Time cannot be less than 30 seconds");
    EXPECT_EQ(w.dialogs.boxes.back().caption, "QZ ADSL Network Client v16.8");
    w.state.LangCode = 3;
    EXPECT_FALSE(settings.validatesettings());
    EXPECT_EQ(w.dialogs.boxes.back().text, "間隔時間不能小於30秒");
}

TEST_F(SettingsTest, FailedValidationWritesNothing) {
    f.aclcheck.checked = f.redialcheck.checked = true;
    EXPECT_FALSE(settings.savesettings());
    EXPECT_EQ(w.registry.write_count(), 0u);
    EXPECT_FALSE(w.state.AutoChangeFlag);
}

TEST_F(SettingsTest, SaveWritesTheLayoutAndTheFlags) {
    f.aclcheck.checked = true;
    f.acltime.text = "45";
    f.shortcutkeycheck.checked = true;
    f.shortcutname.text = "F9";
    f.acldelcheck.checked = true;
    f.redialtime.text = "20";
    f.stoplocalcheck.checked = true;
    ASSERT_TRUE(settings.savesettings());

    EXPECT_EQ(stored("acltime")->text, "45");
    EXPECT_EQ(stored("aclcheck")->dword, 1u);
    EXPECT_EQ(stored("aclcheck")->type, RegType::Dword);
    EXPECT_EQ(stored("shortcutname")->text, "F9");
    EXPECT_EQ(stored("shortcutkeycheck")->dword, 1u);
    EXPECT_EQ(stored("acldelcheck")->dword, 1u);
    EXPECT_EQ(stored("redialtime")->text, "20");
    EXPECT_EQ(stored("redialcheck")->dword, 0u);
    EXPECT_EQ(stored("stoplocalcheck")->dword, 1u);

    auto& st = w.state;
    EXPECT_TRUE(st.AutoChangeFlag);
    EXPECT_EQ(st.AutoChangeSeconds, 45);
    EXPECT_TRUE(st.HotKeyFlag);
    EXPECT_EQ(st.HotKeyName, "F9");
    EXPECT_TRUE(st.CleanCacheFlag);
    EXPECT_FALSE(st.RedialFlag);
    EXPECT_FALSE(st.RedialSeconds);   // only refreshed while redial is on
    EXPECT_TRUE(st.BlockLocalFlag);
    // The hot key's identifier is the atom of "MyHotKey" less 0xC000.
    EXPECT_EQ(st.HotKeyAtom, w.hotkeys.atoms.at("MyHotKey") - 0xC000);
    EXPECT_EQ(w.hotkeys.registered.count(st.HotKeyAtom), 1u);
    EXPECT_EQ(w.hotkeys.registered.find(st.HotKeyAtom)->second, 0x78);
}

TEST_F(SettingsTest, SecondsKeepTheirLastValueWhileTheFeatureIsOff) {
    f.aclcheck.checked = true;
    f.acltime.text = "60";
    ASSERT_TRUE(settings.savesettings());
    f.aclcheck.checked = false;
    f.acltime.text = "90";
    ASSERT_TRUE(settings.savesettings());
    EXPECT_FALSE(w.state.AutoChangeFlag);
    EXPECT_EQ(w.state.AutoChangeSeconds, 60);
}

TEST_F(SettingsTest, SavingAgainRegistersTheKeyAgainWithoutRemovingTheFirst) {
    f.shortcutkeycheck.checked = true;
    f.shortcutname.text = "F6";
    ASSERT_TRUE(settings.savesettings());
    f.shortcutname.text = "END";
    ASSERT_TRUE(settings.savesettings());
    int id = w.state.HotKeyAtom;
    EXPECT_EQ(w.hotkeys.registered.count(id), 2u);
    for (auto& entry : w.hotkeys.log) EXPECT_NE(entry.rfind("unregister", 0), 0u) << entry;
    // Switching the feature off releases the identifier and the atom.
    f.shortcutkeycheck.checked = false;
    ASSERT_TRUE(settings.savesettings());
    EXPECT_FALSE(w.state.HotKeyFlag);
    EXPECT_EQ(w.hotkeys.registered.count(id), 0u);
    EXPECT_EQ(w.hotkeys.atoms.count("MyHotKey"), 0u);
}

TEST_F(SettingsTest, AnAtomTheClientNeverTookIsNeverReleased) {
    settings.loadsettings();   // hot key off: nothing to release
    settings.unregisterhotkey();
    EXPECT_TRUE(w.hotkeys.log.empty());
    // Registering twice keeps one reference; switching off releases that one.
    f.shortcutkeycheck.checked = true;
    ASSERT_TRUE(settings.savesettings());
    ASSERT_TRUE(settings.savesettings());
    f.shortcutkeycheck.checked = false;
    ASSERT_TRUE(settings.savesettings());
    int adds = 0, deletes = 0;
    for (auto& entry : w.hotkeys.log) {
        adds += entry.rfind("add ", 0) == 0;
        deletes += entry.rfind("delete ", 0) == 0;
    }
    EXPECT_EQ(adds, 2);
    EXPECT_EQ(deletes, 2);
    settings.unregisterhotkey();
    EXPECT_EQ(w.hotkeys.log.back().rfind("delete ", 0), 0u);   // nothing more after the release
}

TEST_F(SettingsTest, NoAtomMeansNoHotKey) {
    struct NoAtoms : SimHotKeys {
        int add_atom(std::string_view) override { return 0; }
    } hotkeys;
    w.ports.hotkeys = &hotkeys;
    f.shortcutkeycheck.checked = true;
    ASSERT_TRUE(settings.savesettings());
    EXPECT_TRUE(hotkeys.registered.empty());
    EXPECT_EQ(w.state.HotKeyAtom, 0);
}

TEST_F(SettingsTest, HotKeyNameOutsideTheListRegistersNothing) {
    f.shortcutkeycheck.checked = true;
    f.shortcutname.text = "CTRL";
    ASSERT_TRUE(settings.savesettings());
    EXPECT_TRUE(w.state.HotKeyFlag);
    EXPECT_EQ(w.state.HotKeyName, "CTRL");
    EXPECT_TRUE(w.hotkeys.registered.empty());
}

TEST_F(SettingsTest, VirtualKeysOfTheNames) {
    const std::pair<const char*, int> keys[] = {{"F6", 0x75}, {"F7", 0x76}, {"F8", 0x77}, {"F9", 0x78}, {"F10", 0x79},
                                               {"F11", 0x7A}, {"F12", 0x7B}, {"HOME", 0x24}, {"END", 0x23}};
    for (auto& [name, vk] : keys) EXPECT_EQ(Settings::virtual_key(name), vk) << name;
    EXPECT_FALSE(Settings::virtual_key("f6"));
    EXPECT_FALSE(Settings::virtual_key(""));
}

TEST_F(SettingsTest, LoadRestoresControlsAndFlags) {
    auto& reg = w.registry;
    reg.create_key(Hive::CurrentUser, kUserKey);
    reg.write_string(Hive::CurrentUser, kUserKey, "acltime", "75");
    reg.write_dword(Hive::CurrentUser, kUserKey, "aclcheck", 0);
    reg.write_string(Hive::CurrentUser, kUserKey, "shortcutname", "F12");
    reg.write_dword(Hive::CurrentUser, kUserKey, "shortcutkeycheck", 1);
    reg.write_string(Hive::CurrentUser, kUserKey, "redialtime", "");
    reg.write_dword(Hive::CurrentUser, kUserKey, "redialcheck", 1);
    settings.loadsettings();
    EXPECT_EQ(f.acltime.text, "75");
    EXPECT_FALSE(f.aclcheck.checked);            // a stored 0 leaves the box unticked
    EXPECT_FALSE(w.state.AutoChangeFlag);
    EXPECT_EQ(f.shortcutname.text, "F12");
    EXPECT_TRUE(w.state.HotKeyFlag);
    EXPECT_EQ(w.hotkeys.registered.begin()->second, 0x7B);
    EXPECT_EQ(f.redialtime.text, "30");          // an empty stored text keeps the design value
    EXPECT_TRUE(f.redialcheck.checked);
    EXPECT_EQ(w.state.RedialSeconds, 30);
    EXPECT_FALSE(f.acldelcheck.checked);         // absent counts as off
    EXPECT_FALSE(w.state.CleanCacheFlag);
    EXPECT_FALSE(w.state.BlockLocalFlag);
}

TEST_F(SettingsTest, AStoredFalseDoesNotUntickButAbsentCleanCacheDoes) {
    f.aclcheck.checked = true;
    f.acldelcheck.checked = true;
    settings.loadsettings();
    EXPECT_TRUE(f.aclcheck.checked);
    EXPECT_TRUE(w.state.AutoChangeFlag);
    EXPECT_FALSE(f.acldelcheck.checked);
}

TEST_F(SettingsTest, AValueOfTheWrongTypeSkipsOnlyItsStep) {
    w.registry.write_other(Hive::CurrentUser, kUserKey, "aclcheck");
    w.registry.write_string(Hive::CurrentUser, kUserKey, "stoplocalcheck", "1");   // a string where a number belongs
    w.registry.write_dword(Hive::CurrentUser, kUserKey, "acldelcheck", 1);
    // The flags as an earlier load left them: a skipped step keeps them.
    w.state.AutoChangeFlag = w.state.BlockLocalFlag = true;
    settings.loadsettings();
    EXPECT_TRUE(w.state.AutoChangeFlag);
    EXPECT_TRUE(w.state.BlockLocalFlag);
    EXPECT_TRUE(w.state.CleanCacheFlag);
    EXPECT_FALSE(w.state.RedialFlag);
}

TEST_F(SettingsTest, AnUnwritableRegistryLeavesTheFlagsButPassesValidation) {
    w.registry.set_read_only(Hive::CurrentUser, true);
    f.aclcheck.checked = true;
    EXPECT_TRUE(settings.savesettings());
    EXPECT_FALSE(w.state.AutoChangeFlag);
    EXPECT_TRUE(w.dialogs.boxes.empty());
}

}  // namespace
}  // namespace qz
