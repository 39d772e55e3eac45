// The handle owners where they hand over, put back or report: a submenu
// given to its menu, objects selected into a device context, a close that
// can fail.
#include <windows.h>

#include <gtest/gtest.h>

#include "core/forms.hpp"
#include "platform/win32/handles.hpp"
#include "ui/win32/form_binder.hpp"

namespace qz::win32 {
namespace {

struct MenuForm : Form {
    MenuForm() {
        add("file", file);
        add("open", open);
        add("quit", quit);
        file.text = "File";
        open.text = "Open";
        quit.text = "Quit";
    }
    Control file, open, quit;
};

constexpr ui::MenuSpec kMenu[] = {
    {"file", 0, ""},
    {"open", 101, "file"},
    {"quit", 102, "file"},
};

TEST(Handles, ASubmenuBelongsToItsMenuAndGoesWithIt) {
    MenuForm form;
    Menu bar = ui::FormBinder::build_menu(form, kMenu, false);
    ASSERT_TRUE(bar);
    HMENU sub = GetSubMenu(bar.get(), 0);
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(IsMenu(sub));   // given to the bar, not destroyed with the builder's owner
    EXPECT_EQ(GetMenuItemCount(sub), 2);
    EXPECT_EQ(GetMenuItemID(sub, 1), 102u);
    bar.reset();
    EXPECT_FALSE(IsMenu(sub));   // went with the bar
}

TEST(Handles, ASelectedObjectPutsBackTheOneItFirstReplaced) {
    const MemoryDc dc(CreateCompatibleDC(nullptr));
    ASSERT_TRUE(dc);
    const HGDIOBJ before = GetCurrentObject(dc.get(), OBJ_FONT);
    LOGFONTW lf{};
    lf.lfHeight = -12;
    const Font first(CreateFontIndirectW(&lf));
    lf.lfWeight = FW_BOLD;
    const Font second(CreateFontIndirectW(&lf));
    ASSERT_TRUE(first && second);
    {
        SelectedObject selected(dc.get(), first.get());
        EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_FONT), first.get());
        selected.select(second.get());
        EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_FONT), second.get());
        selected.select(nullptr);   // nothing selected
        EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_FONT), second.get());
    }
    EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_FONT), before);   // not the first font
    {
        const SelectedObject none(dc.get(), nullptr);
        EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_FONT), before);
    }
    EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_FONT), before);
}

TEST(Handles, CloseNowSaysWhetherItClosedAndEmptiesTheOwner) {
    KernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event);
    const HANDLE raw = event.get();
    EXPECT_TRUE(event.close());
    EXPECT_FALSE(event);
    DWORD flags = 0;
    EXPECT_FALSE(GetHandleInformation(raw, &flags));
    EXPECT_TRUE(event.close());   // an empty owner closes fine

    // A handle that is no handle: the failure is told, not swallowed.
    KernelHandle bogus(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x7ffc)));
    EXPECT_FALSE(bogus.close());
    EXPECT_FALSE(bogus);

    FileHandle none;
    EXPECT_TRUE(none.close());
}

}  // namespace
}  // namespace qz::win32
