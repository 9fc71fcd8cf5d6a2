// The fixture of a test of signed publishes: a small release, a key file made
// for it with mkpatchlist --new-key, and what the engine says of the list
// published into server().
#pragma once

#include <string>

#include "patchcore/HeadEntry.h"
#include "patchcore/ListVerifier.h"
#include "patchcore/PatchList.h"
#include "patchcore/TrustException.h"
#include "tests/support/PublisherFixture.h"

namespace testsupport {

class SignedPublisherFixture : public PublisherFixture {
protected:
    void SetUp() override
    {
        writeFile(work / "release/data/a.txt", "hello\n");
        writeFile(work / "release/b.bin", std::string(50000, 'b'));
        ASSERT_NO_FATAL_FAILURE(newKey(key(), keys));
    }

    std::string key() const { return work / "signing.key"; }
    std::string list() const { return work / "server/client.lst"; }

    // Makes a key file at path; keysText gets the PATCHLIST_KEYS value that trusts it.
    void newKey(const std::string& path, std::string& keysText)
    {
        auto made = mkpatchlist({"--new-key", path});
        ASSERT_EQ(made.status, 0) << made.err;
        auto at = made.out.find("PATCHLIST_KEYS=");
        ASSERT_NE(at, std::string::npos) << made.out;
        keysText = made.out.substr(at + 15, made.out.find('\n', at) - at - 15);
    }
    // The Sequence of the published list's Head.
    uint64_t sequence()
    {
        PatchList document;
        EXPECT_TRUE(document.load(list()));
        for (const auto& element : document.elements())
            if (auto* head = dynamic_cast<const HeadEntry*>(element.get())) {
                uint64_t value = 0;
                EXPECT_TRUE(head->getSequence(value)) << readFile(list()).substr(0, 80);
                return value;
            }
        return 0;
    }
    // The engine's verdict on the published list taken as the list `name`, for
    // an installation that trusts the publishing key: "" when accepted.
    std::string engineVerdict(const std::string& name = "client.lst")
    {
        PatchList document;
        EXPECT_TRUE(document.load(list()));
        ListVerifier verifier(keys, name, work / "patchlist.state");
        try {
            verifier.accept(list(), document);
        } catch (const TrustException& e) {
            return e.getErrorMessage();
        }
        return "";
    }

    std::string keys; // PATCHLIST_KEYS for key()
};

} // namespace testsupport
