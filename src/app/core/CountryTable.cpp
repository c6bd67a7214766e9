/*
 * Turns a locale territory into a telephone calling code, and a calling code back into an English
 * country name, by scanning two constant tables from the top. The link between them is the code
 * text: a territory row gives a code, and that code must have a row among the names. Compile-time
 * checks enforce this link and the form of both tables, so the lookups rely on unique keys and
 * test nothing but their own input. No state is kept between calls, and an empty string is the one
 * answer for everything that is not found.
 */
#include "app/core/CountryTable.h"

#include <string_view>

namespace {

// Both members view string literals, which live as long as the program, so rows own nothing and
// the whole table can be read during constant evaluation.
struct CodeName {
    // The lookup key, kept as text rather than a number so that matching is character by
    // character; it has one to three digits, does not start with 0 and occurs in one row only.
    std::string_view code;
    std::string_view name;
};

// One row per calling code. Where several countries share a code, the row
// names the principal one: 1 the USA (Canada and the Caribbean), 7 Russia
// (Kazakhstan), 44 the United Kingdom (Channel Islands, Isle of Man) and so on.
// Names are plain ASCII because they end up on the wire and in hints.
constexpr CodeName kCountryNames[] = {
    {"1", "United States of America"},
    {"7", "Russia"},
    {"20", "Egypt"},
    {"27", "South Africa"},
    {"30", "Greece"},
    {"31", "Netherlands"},
    {"32", "Belgium"},
    {"33", "France"},
    {"34", "Spain"},
    {"36", "Hungary"},
    {"39", "Italy"},
    {"40", "Romania"},
    {"41", "Switzerland"},
    {"43", "Austria"},
    {"44", "United Kingdom"},
    {"45", "Denmark"},
    {"46", "Sweden"},
    {"47", "Norway"},
    {"48", "Poland"},
    {"49", "Germany"},
    {"51", "Peru"},
    {"52", "Mexico"},
    {"53", "Cuba"},
    {"54", "Argentina"},
    {"55", "Brazil"},
    {"56", "Chile"},
    {"57", "Colombia"},
    {"58", "Venezuela"},
    {"60", "Malaysia"},
    {"61", "Australia"},
    {"62", "Indonesia"},
    {"63", "Philippines"},
    {"64", "New Zealand"},
    {"65", "Singapore"},
    {"66", "Thailand"},
    {"81", "Japan"},
    {"82", "Korea (South)"},
    {"84", "Vietnam"},
    {"86", "China"},
    {"90", "Turkey"},
    {"91", "India"},
    {"92", "Pakistan"},
    {"93", "Afghanistan"},
    {"94", "Sri Lanka"},
    {"95", "Myanmar"},
    {"98", "Iran"},
    {"211", "South Sudan"},
    {"212", "Morocco"},
    {"213", "Algeria"},
    {"216", "Tunisia"},
    {"218", "Libya"},
    {"220", "Gambia"},
    {"221", "Senegal"},
    {"222", "Mauritania"},
    {"223", "Mali"},
    {"224", "Guinea"},
    {"225", "Cote d'Ivoire"},
    {"226", "Burkina Faso"},
    {"227", "Niger"},
    {"228", "Togo"},
    {"229", "Benin"},
    {"230", "Mauritius"},
    {"231", "Liberia"},
    {"232", "Sierra Leone"},
    {"233", "Ghana"},
    {"234", "Nigeria"},
    {"235", "Chad"},
    {"236", "Central African Republic"},
    {"237", "Cameroon"},
    {"238", "Cape Verde"},
    {"239", "Sao Tome and Principe"},
    {"240", "Equatorial Guinea"},
    {"241", "Gabon"},
    {"242", "Congo"},
    {"243", "Congo (DRC)"},
    {"244", "Angola"},
    {"245", "Guinea-Bissau"},
    {"246", "Diego Garcia"},
    {"247", "Ascension Island"},
    {"248", "Seychelles"},
    {"249", "Sudan"},
    {"250", "Rwanda"},
    {"251", "Ethiopia"},
    {"252", "Somalia"},
    {"253", "Djibouti"},
    {"254", "Kenya"},
    {"255", "Tanzania"},
    {"256", "Uganda"},
    {"257", "Burundi"},
    {"258", "Mozambique"},
    {"260", "Zambia"},
    {"261", "Madagascar"},
    {"262", "Reunion"},
    {"263", "Zimbabwe"},
    {"264", "Namibia"},
    {"265", "Malawi"},
    {"266", "Lesotho"},
    {"267", "Botswana"},
    {"268", "Swaziland"},
    {"269", "Comoros"},
    {"290", "St. Helena"},
    {"291", "Eritrea"},
    {"297", "Aruba"},
    {"298", "Faroe Islands"},
    {"299", "Greenland"},
    {"350", "Gibraltar"},
    {"351", "Portugal"},
    {"352", "Luxembourg"},
    {"353", "Ireland"},
    {"354", "Iceland"},
    {"355", "Albania"},
    {"356", "Malta"},
    {"357", "Cyprus"},
    {"358", "Finland"},
    {"359", "Bulgaria"},
    {"370", "Lithuania"},
    {"371", "Latvia"},
    {"372", "Estonia"},
    {"373", "Moldova"},
    {"374", "Armenia"},
    {"375", "Belarus"},
    {"376", "Andorra"},
    {"377", "Monaco"},
    {"378", "San Marino"},
    {"379", "Vatican City"},
    {"380", "Ukraine"},
    {"381", "Serbia"},
    {"382", "Montenegro"},
    {"383", "Kosovo"},
    {"385", "Croatia"},
    {"386", "Slovenia"},
    {"387", "Bosnia and Herzegovina"},
    {"389", "Macedonia"},
    {"420", "Czech Republic"},
    {"421", "Slovakia"},
    {"423", "Liechtenstein"},
    {"500", "Falkland Islands"},
    {"501", "Belize"},
    {"502", "Guatemala"},
    {"503", "El Salvador"},
    {"504", "Honduras"},
    {"505", "Nicaragua"},
    {"506", "Costa Rica"},
    {"507", "Panama"},
    {"508", "St. Pierre and Miquelon"},
    {"509", "Haiti"},
    {"590", "Guadeloupe"},
    {"591", "Bolivia"},
    {"592", "Guyana"},
    {"593", "Ecuador"},
    {"594", "French Guiana"},
    {"595", "Paraguay"},
    {"596", "Martinique"},
    {"597", "Suriname"},
    {"598", "Uruguay"},
    {"599", "Netherlands Antilles"},
    {"670", "Timor-Leste"},
    {"672", "Norfolk Island"},
    {"673", "Brunei"},
    {"674", "Nauru"},
    {"675", "Papua New Guinea"},
    {"676", "Tonga"},
    {"677", "Solomon Islands"},
    {"678", "Vanuatu"},
    {"679", "Fiji"},
    {"680", "Palau"},
    {"681", "Wallis and Futuna"},
    {"682", "Cook Islands"},
    {"683", "Niue"},
    {"685", "Samoa"},
    {"686", "Kiribati"},
    {"687", "New Caledonia"},
    {"688", "Tuvalu"},
    {"689", "French Polynesia"},
    {"690", "Tokelau"},
    {"691", "Micronesia"},
    {"692", "Marshall Islands"},
    {"850", "Korea (North)"},
    {"852", "Hong Kong"},
    {"853", "Macau"},
    {"855", "Cambodia"},
    {"856", "Laos"},
    {"880", "Bangladesh"},
    {"886", "Taiwan"},
    {"960", "Maldives"},
    {"961", "Lebanon"},
    {"962", "Jordan"},
    {"963", "Syria"},
    {"964", "Iraq"},
    {"965", "Kuwait"},
    {"966", "Saudi Arabia"},
    {"967", "Yemen"},
    {"968", "Oman"},
    {"970", "Palestinian Authority"},
    {"971", "United Arab Emirates"},
    {"972", "Israel"},
    {"973", "Bahrain"},
    {"974", "Qatar"},
    {"975", "Bhutan"},
    {"976", "Mongolia"},
    {"977", "Nepal"},
    {"992", "Tajikistan"},
    {"993", "Turkmenistan"},
    {"994", "Azerbaijan"},
    {"995", "Georgia"},
    {"996", "Kyrgyzstan"},
    {"998", "Uzbekistan"},
};

// Many rows may lead to one code: "US", "CA" and "JM" all give "1". The way back is therefore not
// symmetrical, since "CA" gives "1" and "1" gives the name of the principal country. The territory
// is the unique key here, the code is not.
struct TerritoryCode {
    std::string_view territory; // ISO 3166 alpha-2, as QLocale::territoryToCode gives it
    // Must also be the code of a row in kCountryNames. When a country with a new code is added,
    // both tables need a row; when a name row is removed, the build fails as long as a territory
    // still refers to its code.
    std::string_view code;
};

// Territories without a telephone service of their own (Bouvet Island,
// Clipperton, Heard and McDonald) and the groupings (World, Europe, EU ...)
// are left out on purpose: they give an empty code.
constexpr TerritoryCode kTerritoryCodes[] = {
    {"AC", "247"}, {"AD", "376"}, {"AE", "971"}, {"AF", "93"},  {"AG", "1"},
    {"AI", "1"},   {"AL", "355"}, {"AM", "374"}, {"AO", "244"}, {"AQ", "672"},
    {"AR", "54"},  {"AS", "1"},   {"AT", "43"},  {"AU", "61"},  {"AW", "297"},
    {"AX", "358"}, {"AZ", "994"}, {"BA", "387"}, {"BB", "1"},   {"BD", "880"},
    {"BE", "32"},  {"BF", "226"}, {"BG", "359"}, {"BH", "973"}, {"BI", "257"},
    {"BJ", "229"}, {"BL", "590"}, {"BM", "1"},   {"BN", "673"}, {"BO", "591"},
    {"BQ", "599"}, {"BR", "55"},  {"BS", "1"},   {"BT", "975"}, {"BW", "267"},
    {"BY", "375"}, {"BZ", "501"}, {"CA", "1"},   {"CC", "61"},  {"CD", "243"},
    {"CF", "236"}, {"CG", "242"}, {"CH", "41"},  {"CI", "225"}, {"CK", "682"},
    {"CL", "56"},  {"CM", "237"}, {"CN", "86"},  {"CO", "57"},  {"CR", "506"},
    {"CU", "53"},  {"CV", "238"}, {"CW", "599"}, {"CX", "61"},  {"CY", "357"},
    {"CZ", "420"}, {"DE", "49"},  {"DG", "246"}, {"DJ", "253"}, {"DK", "45"},
    {"DM", "1"},   {"DO", "1"},   {"DZ", "213"}, {"EA", "34"},  {"EC", "593"},
    {"EE", "372"}, {"EG", "20"},  {"EH", "212"}, {"ER", "291"}, {"ES", "34"},
    {"ET", "251"}, {"FI", "358"}, {"FJ", "679"}, {"FK", "500"}, {"FM", "691"},
    {"FO", "298"}, {"FR", "33"},  {"GA", "241"}, {"GB", "44"},  {"GD", "1"},
    {"GE", "995"}, {"GF", "594"}, {"GG", "44"},  {"GH", "233"}, {"GI", "350"},
    {"GL", "299"}, {"GM", "220"}, {"GN", "224"}, {"GP", "590"}, {"GQ", "240"},
    {"GR", "30"},  {"GS", "500"}, {"GT", "502"}, {"GU", "1"},   {"GW", "245"},
    {"GY", "592"}, {"HK", "852"}, {"HN", "504"}, {"HR", "385"}, {"HT", "509"},
    {"HU", "36"},  {"IC", "34"},  {"ID", "62"},  {"IE", "353"}, {"IL", "972"},
    {"IM", "44"},  {"IN", "91"},  {"IO", "246"}, {"IQ", "964"}, {"IR", "98"},
    {"IS", "354"}, {"IT", "39"},  {"JE", "44"},  {"JM", "1"},   {"JO", "962"},
    {"JP", "81"},  {"KE", "254"}, {"KG", "996"}, {"KH", "855"}, {"KI", "686"},
    {"KM", "269"}, {"KN", "1"},   {"KP", "850"}, {"KR", "82"},  {"KW", "965"},
    {"KY", "1"},   {"KZ", "7"},   {"LA", "856"}, {"LB", "961"}, {"LC", "1"},
    {"LI", "423"}, {"LK", "94"},  {"LR", "231"}, {"LS", "266"}, {"LT", "370"},
    {"LU", "352"}, {"LV", "371"}, {"LY", "218"}, {"MA", "212"}, {"MC", "377"},
    {"MD", "373"}, {"ME", "382"}, {"MF", "590"}, {"MG", "261"}, {"MH", "692"},
    {"MK", "389"}, {"ML", "223"}, {"MM", "95"},  {"MN", "976"}, {"MO", "853"},
    {"MP", "1"},   {"MQ", "596"}, {"MR", "222"}, {"MS", "1"},   {"MT", "356"},
    {"MU", "230"}, {"MV", "960"}, {"MW", "265"}, {"MX", "52"},  {"MY", "60"},
    {"MZ", "258"}, {"NA", "264"}, {"NC", "687"}, {"NE", "227"}, {"NF", "672"},
    {"NG", "234"}, {"NI", "505"}, {"NL", "31"},  {"NO", "47"},  {"NP", "977"},
    {"NR", "674"}, {"NU", "683"}, {"NZ", "64"},  {"OM", "968"}, {"PA", "507"},
    {"PE", "51"},  {"PF", "689"}, {"PG", "675"}, {"PH", "63"},  {"PK", "92"},
    {"PL", "48"},  {"PM", "508"}, {"PN", "64"},  {"PR", "1"},   {"PS", "970"},
    {"PT", "351"}, {"PW", "680"}, {"PY", "595"}, {"QA", "974"}, {"RE", "262"},
    {"RO", "40"},  {"RS", "381"}, {"RU", "7"},   {"RW", "250"}, {"SA", "966"},
    {"SB", "677"}, {"SC", "248"}, {"SD", "249"}, {"SE", "46"},  {"SG", "65"},
    {"SH", "290"}, {"SI", "386"}, {"SJ", "47"},  {"SK", "421"}, {"SL", "232"},
    {"SM", "378"}, {"SN", "221"}, {"SO", "252"}, {"SR", "597"}, {"SS", "211"},
    {"ST", "239"}, {"SV", "503"}, {"SX", "1"},   {"SY", "963"}, {"SZ", "268"},
    {"TA", "290"}, {"TC", "1"},   {"TD", "235"}, {"TF", "262"}, {"TG", "228"},
    {"TH", "66"},  {"TJ", "992"}, {"TK", "690"}, {"TL", "670"}, {"TM", "993"},
    {"TN", "216"}, {"TO", "676"}, {"TR", "90"},  {"TT", "1"},   {"TV", "688"},
    {"TW", "886"}, {"TZ", "255"}, {"UA", "380"}, {"UG", "256"}, {"UM", "1"},
    {"US", "1"},   {"UY", "598"}, {"UZ", "998"}, {"VA", "379"}, {"VC", "1"},
    {"VE", "58"},  {"VG", "1"},   {"VI", "1"},   {"VN", "84"},  {"VU", "678"},
    {"WF", "681"}, {"WS", "685"}, {"XK", "383"}, {"YE", "967"}, {"YT", "262"},
    {"ZA", "27"},  {"ZM", "260"}, {"ZW", "263"},
};

// Longest calling code in the table; anything longer is rejected unread.
constexpr qsizetype kMaxCodeLength = 3;

// Accepts ASCII digits only and works in constant evaluation, which std::isdigit does not. An
// empty view passes, because the loop finds nothing to refuse, so the caller has to test for
// emptiness itself.
constexpr bool isDigits(std::string_view s)
{
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// The range runs from space to tilde, the printable part of ASCII. A byte of an accented letter in
// UTF-8 has its top bit set: where char is signed it is negative and falls below the space, where
// it is unsigned it lies above the tilde, so it is refused on either kind of platform. An empty
// view passes here too.
constexpr bool isPrintableAscii(std::string_view s)
{
    for (char c : s) {
        if (c < ' ' || c > '~')
            return false;
    }
    return true;
}

// The compile-time counterpart of the scan in countryName: a code accepted here is one that
// countryName can turn into a name.
constexpr bool hasName(std::string_view code)
{
    for (const CodeName &row : kCountryNames) {
        if (row.code == code)
            return true;
    }
    return false;
}

// The tables are edited by hand; these checks turn a typo into a build error.
constexpr bool namesWellFormed()
{
    // Runs in the compiler only, through the static_assert below, so the quadratic comparison of
    // rows costs nothing when the program runs.
    for (std::size_t i = 0; i < std::size(kCountryNames); ++i) {
        const CodeName &row = kCountryNames[i];
        // The emptiness test has to come first: front() on an empty view is undefined, and the
        // short circuit keeps it from being reached. The size is cast because it is unsigned while
        // the limit is signed. The ban on a leading 0 is what makes "033" unable to match a row,
        // for instance.
        if (row.code.empty() || qsizetype(row.code.size()) > kMaxCodeLength
            || !isDigits(row.code) || row.code.front() == '0')
            return false;
        // An empty name would look the same to a caller as a code that is not listed, since
        // countryName answers both with an empty string.
        if (row.name.empty() || !isPrintableAscii(row.name))
            return false;
        // Starting at i + 1 compares each pair of rows once and never a row with itself. A second
        // row with the same code could never be reached, because the lookup stops at the first
        // match.
        for (std::size_t j = i + 1; j < std::size(kCountryNames); ++j) {
            if (kCountryNames[j].code == row.code)
                return false;
        }
    }
    return true;
}

constexpr bool territoriesWellFormed()
{
    for (std::size_t i = 0; i < std::size(kTerritoryCodes); ++i) {
        const TerritoryCode &row = kTerritoryCodes[i];
        // The length is tested before the two letters are indexed, so a shorter text fails without
        // being read past its end. Capitals are required because the lookup compares exactly: a
        // row "fr" would never match the "FR" that Qt returns.
        if (row.territory.size() != 2 || row.territory[0] < 'A' || row.territory[0] > 'Z'
            || row.territory[1] < 'A' || row.territory[1] > 'Z')
            return false;
        // Ties the two tables together. The row "CH" with "41" passes because "41" is listed as
        // Switzerland; a mistyped "411" has no name row and stops the build.
        if (!hasName(row.code))
            return false;
        // One territory must not have two codes, as the earlier row would silently win.
        for (std::size_t j = i + 1; j < std::size(kTerritoryCodes); ++j) {
            if (kTerritoryCodes[j].territory == row.territory)
                return false;
        }
    }
    return true;
}

// Names are checked on their own first; the territory check then only has to find its code among
// them, without repeating the tests for digits and length.
static_assert(namesWellFormed(), "calling-code table: bad, duplicate or over-long code, or bad name");
static_assert(territoriesWellFormed(), "territory table: bad or duplicate territory, or code without a name");

// Wraps the characters without copying them, so the result is valid only as long as the text
// behind the view. The lookups pass literals from the tables, which satisfies that. The length is
// handed over explicitly, as a string_view does not promise a terminating zero.
QLatin1String latin1(std::string_view s)
{
    return QLatin1String(s.data(), qsizetype(s.size()));
}

} // namespace

// The locale is asked again on each call and nothing is cached. A system set to France goes
// through "FR" and comes out as "33".
QString CountryTable::systemCountryCode()
{
    return codeForTerritory(QLocale::system().territory());
}

QString CountryTable::codeForTerritory(QLocale::Territory territory)
{
    const QString iso = QLocale::territoryToCode(territory);
    // Keys in the table are exactly two letters, so a territory for which Qt gives an empty or
    // longer code can be answered without a scan.
    if (iso.size() != 2)
        return {};
    for (const TerritoryCode &row : kTerritoryCodes) {
        // Comparing with a Latin-1 view avoids building a QString for each row passed over; only
        // the matching code is converted, and the caller gets a string of its own.
        if (iso == latin1(row.territory))
            return QString::fromLatin1(row.code.data(), qsizetype(row.code.size()));
    }
    // Reached by a two-letter code that has no row, such as "BV" for Bouvet Island.
    return {};
}

QString CountryTable::countryName(const QString &code)
{
    // Peer input: compare the text exactly, never parse it as a number, so
    // that "033", "+33" or an overflowing digit string cannot alias a code.
    if (code.isEmpty() || code.size() > kMaxCodeLength)
        return {};
    // Codes are unique, so the first match is the only one and the order of rows does not affect
    // the answer. "033" passes the length test above but equals no row, while "0033" is turned
    // away before the scan.
    for (const CodeName &row : kCountryNames) {
        if (code == latin1(row.code))
            return QString::fromLatin1(row.name.data(), qsizetype(row.name.size()));
    }
    return {};
}
