#include "common/guarded.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norvel {
namespace {

TEST(guarded, get_if_changed_copies_only_after_a_change) {
    Guarded<std::string> value("a");
    std::uint64_t seen = 0;
    EXPECT_EQ(value.get_if_changed(seen), "a") << "a first read always copies";
    EXPECT_EQ(value.get_if_changed(seen), std::nullopt) << "nothing changed since";
    value.set("a");
    EXPECT_EQ(value.get_if_changed(seen), "a") << "a set counts, even of an equal value";
    value.with([](std::string& text) { text += "b"; });
    EXPECT_EQ(value.get_if_changed(seen), "ab") << "an edit counts";
    std::uint64_t other = 0;
    EXPECT_EQ(value.get_if_changed(other), "ab") << "each reader keeps its own revision";
    EXPECT_EQ(value.get_if_changed(seen), std::nullopt);
    EXPECT_EQ(value.get(), "ab") << "get() leaves the revisions alone";
    EXPECT_EQ(value.get_if_changed(seen), std::nullopt);
}

}  // namespace
}  // namespace norvel
