#pragma once

// Key codes back ends report. They have the values of the window system's
// virtual keys, so the window system passes them on unchanged.
namespace display::key {

constexpr unsigned Back = 0x08;
constexpr unsigned Tab = 0x09;
constexpr unsigned Return = 0x0D;
constexpr unsigned Shift = 0x10;
constexpr unsigned Control = 0x11;
constexpr unsigned Menu = 0x12;  // Alt
constexpr unsigned Escape = 0x1B;
constexpr unsigned Space = 0x20;
constexpr unsigned Prior = 0x21;
constexpr unsigned Next = 0x22;
constexpr unsigned End = 0x23;
constexpr unsigned Home = 0x24;
constexpr unsigned Left = 0x25;
constexpr unsigned Up = 0x26;
constexpr unsigned Right = 0x27;
constexpr unsigned Down = 0x28;
constexpr unsigned Insert = 0x2D;
constexpr unsigned Delete = 0x2E;
// '0'..'9' and 'A'..'Z' are their ASCII codes.
constexpr unsigned F1 = 0x70;
constexpr unsigned F4 = 0x73;
constexpr unsigned F10 = 0x79;
constexpr unsigned F12 = 0x7B;

}  // namespace display::key
