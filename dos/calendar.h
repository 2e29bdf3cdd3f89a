// calendar.h: the DOS date and time as calendar seconds since 1970-01-01 00:00:00,
// the C runtime's time(), for the DOS machine's dosCalendarSeconds. Plain
// arithmetic on the proleptic Gregorian calendar, so the build machine tests it too.
#pragma once

#include <cstdint>

namespace dos {

// Days from 1970-01-01 to a date (month 1 to 12, day 1 to 31).
constexpr std::int32_t daysFromCivil(std::int32_t year, std::uint32_t month, std::uint32_t day) {
    year -= month <= 2 ? 1 : 0;
    std::int32_t era = (year >= 0 ? year : year - 399) / 400;
    std::uint32_t yearOfEra = std::uint32_t(year - era * 400);
    std::uint32_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    std::uint32_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + std::int32_t(dayOfEra) - 719468;
}

// DOS function 2Ah gives the year 1980 to 2099, 2Ch the hour, minute and second.
constexpr std::uint32_t calendarSeconds(std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
                                        std::uint8_t minute, std::uint8_t second) {
    return std::uint32_t(daysFromCivil(year, month, day)) * 86400u + hour * 3600u + minute * 60u + second;
}

}  // namespace dos
