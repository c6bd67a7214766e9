/*
 * Holds the program's name, version number and build as constant strings.
 */
#pragma once

namespace Version {
constexpr const char *Number = "0.99.02";
constexpr const char *Build = "001";
constexpr const char *Product = "Orvane";
} // namespace Version
