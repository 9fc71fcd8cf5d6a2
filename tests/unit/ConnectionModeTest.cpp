// The connection modes: their fields, order of trial and equality.
#include "patchcore/ConnectionMode.h"

#include <gtest/gtest.h>

#include "platform/Exceptions.h"

// Serials count up in order of construction, and that order is the reverse of the trial order: the
// walk from firstMode() passes serials 3, 2, 1 and ends at 0.
TEST(ConnectionMode, StaticModesAreBuiltInOrder)
{
    struct Case {
        // A reference, so the checks read the static modes themselves and not copies of them.
        const ConnectionMode& mode;
        const char* name;
        int accessType;
        int serial;
    } cases[] = {
        {ConnectionMode::invalidConnection, "Invalid connection", -1, 0},
        {ConnectionMode::proxyConnection, "Proxy connection", 3, 1},
        {ConnectionMode::directConnection, "Direct connection", 1, 2},
        {ConnectionMode::preconfigConnection, "Preconfig connection", 0, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.mode.name(), c.name);
        EXPECT_EQ(c.mode.accessType(), c.accessType) << c.name;
        EXPECT_EQ(c.mode.serial(), c.serial) << c.name;
    }
}

TEST(ConnectionMode, WalkIsPreconfigDirectProxyThenInvalid)
{
    std::vector<int> accessTypes;
    ConnectionMode mode = ConnectionMode::firstMode();
    // Bounded: a walk that never ends fails here instead of hanging.
    for (int i = 0; i < 10 && mode.isValid(); ++i) {
        accessTypes.push_back(mode.accessType());
        mode = mode.nextMode();
    }
    // Three entries also show that the walk stopped at the invalid mode and not at the bound of 10
    // steps.
    EXPECT_EQ(accessTypes, (std::vector<int>{0, 1, 3}));
    EXPECT_TRUE(mode == ConnectionMode::invalidConnection);
    EXPECT_FALSE(mode.isValid());
}

// The invalid mode is its own successor, so stepping past the end keeps giving a mode that can be
// queried.
TEST(ConnectionMode, NextOfInvalidStaysInvalid)
{
    ConnectionMode mode = ConnectionMode::invalidConnection.nextMode();
    EXPECT_TRUE(mode == ConnectionMode::invalidConnection);
    EXPECT_TRUE(mode.nextMode() == ConnectionMode::invalidConnection);
    EXPECT_EQ(mode.accessType(), -1);
    EXPECT_FALSE(mode.nextMode().isValid());
    // It only marks the end: no session is ever opened with it.
    EXPECT_THROW(mode.sessionAccess(), platform::CInternetException);
}

TEST(ConnectionMode, EqualityIsBySerialOnly)
{
    const ConnectionMode* modes[] = {&ConnectionMode::invalidConnection, &ConnectionMode::proxyConnection,
                                     &ConnectionMode::directConnection, &ConnectionMode::preconfigConnection};
    // Each of the 16 ordered pairs is compared; the addresses give the expected answer, so only
    // the 4 pairs of a mode with itself may be equal.
    for (const ConnectionMode* a : modes)
        for (const ConnectionMode* b : modes)
            EXPECT_EQ(*a == *b, a == b) << a->name() << " / " << b->name();

    // A copy keeps the serial, so it equals its source and has the same successor; assignment then
    // replaces the serial and the access type together.
    ConnectionMode copy = ConnectionMode::directConnection;
    EXPECT_TRUE(copy == ConnectionMode::directConnection);
    EXPECT_EQ(copy.name(), "Direct connection");
    EXPECT_TRUE(copy.nextMode() == ConnectionMode::proxyConnection);
    copy = ConnectionMode::proxyConnection;
    EXPECT_TRUE(copy == ConnectionMode::proxyConnection);
    EXPECT_EQ(copy.accessType(), 3);

    // A new mode draws a new serial: same name and access type, still not equal.
    ConnectionMode lookalike("Direct connection", platform::AccessType::direct, &ConnectionMode::proxyConnection);
    EXPECT_FALSE(lookalike == ConnectionMode::directConnection);
    // The four static modes hold 0 to 3. A lower bound is enough, since any other mode built
    // earlier in the process would have drawn a serial too.
    EXPECT_GE(lookalike.serial(), 4);
    EXPECT_TRUE(lookalike.isValid());
}
