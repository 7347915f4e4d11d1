#include "tools/psp-pack/sha1.h"
#include "translation/nid_names.h"

#include <gtest/gtest.h>

namespace orvix {
namespace {

// Every stored NID is the PSP's NID of the stored name: the first four bytes of its SHA-1, little-endian.
TEST(NidNames, EveryNidIsTheSha1OfItsName) {
    HleNameTable table;
    build_hle_function_names(table);
    ASSERT_EQ(table.size(), 88u);
    for (const auto& [key, row] : table) {
        EXPECT_EQ(row.nid, mox::psp_nid(row.name)) << key << " " << row.name;
    }
}

} // namespace
} // namespace orvix
