#pragma once

#include <QLocale>
#include <QString>

// The user's country travels between peers as an international calling code
// in text ("33"); every copy turns it back into a country name from a table
// shipped with the program, so names do not depend on the peer's system.
class CountryTable {
public:
    // The calling code of the user's country from the system locale, as text ("33"); empty when unknown.
    static QString systemCountryCode();
    // The calling code for a locale territory; empty when unknown.
    static QString codeForTerritory(QLocale::Territory territory);
    // The English country name for a calling-code text ("1" -> "United States of America",
    // "33" -> "France"); empty for an unknown, empty or malformed code. A code shared by
    // several countries names the principal one ("7" -> "Russia"). Only the exact digits
    // of a listed code match: no trimming, signs, leading zeros or other digit scripts.
    static QString countryName(const QString &code);
};
