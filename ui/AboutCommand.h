// The system-menu command of the About item. Free of Windows headers so that the host
// tests can check the rule.
#pragma once

#include <cstdint>

constexpr uint32_t kAboutBoxCommand = 0x0010; // IDM_ABOUTBOX

static_assert((kAboutBoxCommand & 0xFFF0) == kAboutBoxCommand, "the system keeps the low four bits");
static_assert(kAboutBoxCommand < 0xF000, "ids from 0xF000 are the system's own commands");

// The system uses the low four bits of a system command itself, so they are masked off
// before comparing with the item's id.
constexpr bool IsAboutBoxCommand(uint32_t nID)
{
    return (nID & 0xFFF0) == kAboutBoxCommand;
}
