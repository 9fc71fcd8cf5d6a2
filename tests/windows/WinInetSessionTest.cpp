// Opening an internet session in each connection mode: it opens, or it fails
// with words a user can act on. A proxy session names no proxy, which wine's
// WinINet refuses as a bare invalid parameter, 87.
#include "platform/Exceptions.h"
#include "platform/Internet.h"

#include <gtest/gtest.h>

#include <string>

TEST(WinInetSession, EachAccessTypeOpensOrSaysWhyInWords)
{
    using platform::AccessType;
    for (AccessType type : {AccessType::preconfig, AccessType::direct, AccessType::proxy}) {
        SCOPED_TRACE("access type " + std::to_string(static_cast<int>(type)));
        try {
            EXPECT_NE(platform::InternetSession::open(type, 5), nullptr);
        } catch (const platform::CInternetException& e) {
            ASSERT_EQ(type, AccessType::proxy) << e.getErrorMessage();
            EXPECT_EQ(e.errorCode(), platform::internetError::cannotConnect);
            EXPECT_NE(e.getErrorMessage().find("No proxy is configured"), std::string::npos) << e.getErrorMessage();
        }
    }
}
