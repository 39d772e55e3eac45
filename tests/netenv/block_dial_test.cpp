// The local-network block as the whole client meets it (connect command,
// dial, tunnel, disconnect), on the simulated network and dialer.
#include <gtest/gtest.h>

#include "backend/ini_document.hpp"
#include "client/client.hpp"
#include "core/text.hpp"
#include "support/support.hpp"

namespace qz::test {
namespace {

struct NoNames : Resolver {
    std::optional<std::string> resolve_ipv4(std::string_view) override { return std::nullopt; }
};

// With the block on, a server whose name does not resolve, or a line whose
// address (from the service's list) is the LAN's own network address: the
// attempt ends with a message before anything is dialled, the routing table
// is as it was, the window is idle again; after exit too.
TEST(BlockDial, ServerWithoutAUsableAddressEndsTheAttemptBeforeTheDial) {
    for (const char* server : {"nowhere.example", "192.168.1.0"}) {
        SCOPED_TRACE(server);
        SimWorld w;
        NoNames resolver;
        w.ports.resolver = &resolver;
        w.iphelper.home_network();
        w.services.typical_computer();
        w.state.LangCode = 2;
        Client client(w.app);
        client.net.routes.routetypeChange();
        w.main.acltime.text = "60";
        w.main.redialtime.text = "15";
        w.main.shortcutname.text = "F9";
        w.main.stoplocalcheck.checked = true;
        w.main.rb_pptp.checked = true;
        w.state.LineCatalogue =
            std::make_shared<IniDocument>("[Area]\nLine1=" + encodeaddress(w.app.profile, server) + ",0,1,2|1,\n");
        w.main.AreaTxt2.text = "Area";
        w.main.IPAddrTxt.text = "Line1";
        const auto before = w.iphelper.routes;

        client.dial.btn_connClick();
        w.loop.run_for(3000);

        EXPECT_TRUE(w.ras.dials.empty());
        EXPECT_TRUE(w.ras.entries().empty());
        ASSERT_EQ(w.dialogs.boxes.size(), 1u);
        EXPECT_NE(w.dialogs.boxes[0].text.find("could not be found"), std::string::npos) << w.dialogs.boxes[0].text;
        EXPECT_EQ(w.iphelper.routes_to("0.0.0.0").size(), 1u);
        EXPECT_EQ(w.iphelper.routes_to("192.168.1.0").size(), 1u);
        EXPECT_FALSE(w.state.LocalBlockApplied);
        EXPECT_TRUE(w.main.btn_conn.enabled);
        EXPECT_FALSE(w.main.btn_disconn.enabled);

        client.main_window.FormClose();
        EXPECT_EQ(w.iphelper.routes, before);
    }
}

}  // namespace
}  // namespace qz::test
