/*
 * Tests IsAboutBoxCommand on command identifiers, one parameterized case each.
 */
#include "AboutCommand.h"

#include <gtest/gtest.h>

namespace {

struct CommandCase {
    uint32_t nID;
    bool opensAbout;
};

class AboutCommandTest : public testing::TestWithParam<CommandCase> {};

TEST_P(AboutCommandTest, MasksTheSystemsLowFourBits)
{
    EXPECT_EQ(IsAboutBoxCommand(GetParam().nID), GetParam().opensAbout) << std::hex << GetParam().nID;
}

// The cases expect true only where the low 16 bits, with the low four bits cleared, equal 0x10.
// For example, 0xFFFF001F gives 0x001F and then 0x10. 0x110 and the system command values do not
// match.
INSTANTIATE_TEST_SUITE_P(Commands, AboutCommandTest,
                         testing::Values(CommandCase{0x10, true}, CommandCase{0x11, true},
                                         CommandCase{0x1F, true},
                                         CommandCase{0x10010, true},    // high half ignored
                                         CommandCase{0xFFFF001F, true}, //
                                         CommandCase{0x0F, false}, CommandCase{0x20, false},
                                         CommandCase{0x00, false}, CommandCase{0x110, false},
                                         CommandCase{0xF060, false}, // SC_CLOSE
                                         CommandCase{0xF120, false}, // SC_RESTORE
                                         CommandCase{0xF100, false}));

} // namespace
