#pragma once

#include <QByteArray>

// What a copy and the directory service must agree on: the request texts, the
// markers of the answer and the way an address travels (its number, scrambled).
namespace DirectoryCodec {

// Appended to a directory base address ("http://host:port/"), then a query.
inline constexpr char ScriptName[] = "orvlist?";
// Check-in: report the scrambled address number that follows, and get the list.
inline constexpr char CheckInQuery[] = "os=update_v09902&IDN=";
// List only: get the list without being recorded.
inline constexpr char ListQuery[] = "os=09902";

// The list starts on the line after the first "Orvane" and ends at the first "TzzEnd".
inline constexpr char ListStartMarker[] = "Orvane";
inline constexpr char ListEndMarker[] = "TzzEnd";

// Added to every byte of an address number on the wire: "0" travels as "A".
inline constexpr int ScrambleOffset = 17;

// "a.b.c.d" to the decimal text of a*2^24 + b*2^16 + c*2^8 + d; empty unless
// there are exactly four decimal parts.
QByteArray AddressToNumber(const QByteArray &address);
// The decimal text of an address number back to "a.b.c.d"; "0.0.0.0" when the
// text is not a decimal number.
QByteArray NumberToAddress(const QByteArray &number);
QByteArray ScrambleNumber(const QByteArray &number);
QByteArray UnscrambleNumber(const QByteArray &scrambled);

} // namespace DirectoryCodec
