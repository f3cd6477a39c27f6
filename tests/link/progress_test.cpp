#include "link/progress.h"

#include <gtest/gtest.h>

#include <optional>

#include "link/protocol.h"
#include "sim/sim_backend.h"

namespace velmora {
namespace {

TEST(Progress, ChildStepsCountInTheirParentsWeight) {
    std::vector<std::pair<uint64_t, int>> seen;  // root done, root step
    Progress root([&](const Progress& r) { seen.emplace_back(r.done(), r.step()); });
    // Two releases of 100 and 300 units; the second has two images of 40 and 20 bytes.
    root.addStep(100, QStringLiteral("1.1"));
    root.addStep(300, QStringLiteral("2.0"));
    EXPECT_EQ(root.total(), 400u);

    root.child().setTotal(10);
    root.child().advance(5);
    EXPECT_EQ(root.done(), 50u);
    root.child().advance(50);  // more than announced stops at the total
    EXPECT_EQ(root.done(), 100u);
    root.stepDone();
    EXPECT_EQ(root.stepName(), QStringLiteral("2.0"));

    Progress& images = root.child();
    images.addStep(40, QStringLiteral("image 1"));
    images.addStep(20, QStringLiteral("image 2"));
    images.child().setTotal(40);
    images.child().advance(16);
    EXPECT_EQ(root.done(), 100u + 16 * 300 / 60);
    EXPECT_EQ(&root.innermost(), &images.child());
    images.stepDone();
    images.child().setTotal(20);
    images.child().advance(20);
    EXPECT_EQ(root.done(), 400u);
    root.stepDone();
    EXPECT_EQ(root.done(), 400u);
    EXPECT_EQ(root.step(), 2);

    // Every change reached the root's listener, never going backwards.
    ASSERT_FALSE(seen.empty());
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].first, seen[i - 1].first) << i;
    EXPECT_EQ(seen.back(), std::make_pair(uint64_t{400}, 2));
}

TEST(Progress, StepsWeightedByBytesCountEveryByte) {
    // The window's bar shows bytes: weights equal to the child totals map one to one.
    Progress root;
    root.addStep(33);
    root.addStep(7);
    root.child().setTotal(33);
    for (int i = 0; i < 33; ++i) {
        root.child().advance(1);
        EXPECT_EQ(root.done(), static_cast<uint64_t>(i + 1));
    }
    root.stepDone();
    root.child().setTotal(0);  // an empty image takes nothing and divides by nothing
    EXPECT_EQ(root.done(), 33u);
}

TEST(LinkHold, HoldsTheLinkForOneScopeAndNeverTakesItTwice) {
    FakeClock clock;
    SimHidBackend sim{clock};
    AdaptorAccess adaptor{sim, clock};
    NoBusyLamp busy;
    LinkProtocol link{adaptor, clock, busy};
    {
        const LinkHold outer = link.hold();
        EXPECT_TRUE(outer.taken());
        EXPECT_TRUE(link.held());
        {
            const LinkHold inner = link.hold();
            EXPECT_FALSE(inner.taken());
        }
        EXPECT_TRUE(link.held());  // the inner refusal gave nothing back
    }
    EXPECT_FALSE(link.held());
    // A hold moved on gives the link back once, when its last owner leaves.
    {
        std::optional<LinkHold> kept;
        {
            LinkHold taken = link.hold();
            kept.emplace(std::move(taken));
        }
        EXPECT_TRUE(link.held());
        kept.reset();
        EXPECT_FALSE(link.held());
    }
}

}  // namespace
}  // namespace velmora
