// test_dos_calendar.cpp: the DOS program's calendar seconds (the seed's source when no
// /SEED is given), from the DOS date and time, against the C library's timegm for
// every day DOS can give, and a few moments written out.
#include <gtest/gtest.h>

#include <ctime>

#include "dos/calendar.h"

namespace {

std::uint32_t reference(int year, int month, int day, int hour, int minute, int second) {
    std::tm moment{};
    moment.tm_year = year - 1900;
    moment.tm_mon = month - 1;
    moment.tm_mday = day;
    moment.tm_hour = hour;
    moment.tm_min = minute;
    moment.tm_sec = second;
    return std::uint32_t(timegm(&moment));
}

TEST(DosCalendar, KnownMoments) {
    struct Case {
        std::uint16_t year;
        std::uint8_t month, day, hour, minute, second;
        std::uint32_t seconds;
    } cases[] = {
        {1980, 1, 1, 0, 0, 0, 315532800u},     // DOS's first day
        {2000, 2, 29, 12, 34, 56, 951827696u},  // a leap day of a century divisible by 400
        {2038, 1, 19, 3, 14, 8, 2147483648u},   // past the signed 32-bit limit
        {2099, 12, 31, 23, 59, 59, 4102444799u},  // DOS's last second
    };
    for (const Case& c : cases)
        EXPECT_EQ(dos::calendarSeconds(c.year, c.month, c.day, c.hour, c.minute, c.second), c.seconds)
            << c.year << "-" << int(c.month) << "-" << int(c.day);
}

TEST(DosCalendar, EveryDayDosCanGive) {
    static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int year = 1980; year <= 2099; ++year)
        for (int month = 1; month <= 12; ++month) {
            int days = monthDays[month - 1] + (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0));
            for (int day = 1; day <= days; ++day)
                ASSERT_EQ(dos::calendarSeconds(std::uint16_t(year), std::uint8_t(month), std::uint8_t(day), 13, 7, 42),
                          reference(year, month, day, 13, 7, 42))
                    << year << "-" << month << "-" << day;
        }
}

}  // namespace
